/*
 * Keeps an absolute path as cleaned text together with a status. The setters, Append() and
 * GetParent() all end in SetToReal(), the one place that stores a path, so the accessors can rely
 * on a leading slash and no trailing one. The file system is consulted only to normalize or to
 * resolve "..".
 */
#include "Path.h"

#include <cerrno>
#include <cstdlib>

#include "PlatformPaths.h"

namespace {

// Looks for ".." as a whole component: "/a/../b" and a closing "/.." count, while "/a..b" and
// "/..." do not.
bool HasDotDot(const std::string& path)
{
	for (size_t found = path.find(".."); found != std::string::npos;
		 found = path.find("..", found + 1)) {
		bool starts = found == 0 || path[found - 1] == '/';
		bool ends = found + 2 == path.size() || path[found + 2] == '/';
		if (starts && ends)
			return true;
	}
	return false;
}

// realpath(3) as a status.
status_t Resolve(const std::string& path, std::string* resolved)
{
	// With a null buffer realpath allocates the result itself, so no length limit is guessed here
	// and the string has to be freed.
	char* result = realpath(path.c_str(), nullptr);
	if (result == nullptr)
		return status_from_errno(errno);
	*resolved = result;
	free(result);
	return B_OK;
}

} // namespace

BPath::BPath(const char* path, const char* leaf, bool normalize)
{
	SetTo(path, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
	SetTo(ref);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	Unset();
	if (path == nullptr || path[0] == '\0' || (leaf != nullptr && leaf[0] == '/'))
		return fStatus = B_BAD_VALUE;
	// The leaf joins the path before translation: "/boot/home/config" with
	// "settings/Ombrel" must land where the whole settings path does.
	std::string whole = path;
	if (leaf != nullptr && leaf[0] != '\0')
		whole += std::string("/") + leaf;
	return SetToReal(PlatformPaths::Translate(whole.c_str()), normalize);
}

status_t BPath::SetTo(const entry_ref* ref)
{
	Unset();
	std::string path;
	status_t status = PlatformPaths::RefPath(ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return SetToReal(path, false);
}

void BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

const char* BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	// A set path has at least one slash, so rfind() succeeds: "/a/b" gives "b", and "/" gives the
	// empty string at its end.
	return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	// For "/a" the slash is at 0 and the parent is "/", not an empty string. The text is copied
	// before parent changes, so parent may be this object.
	size_t slash = fPath.rfind('/');
	return parent->SetToReal(slash == 0 ? "/" : fPath.substr(0, slash), false);
}

status_t BPath::Append(const char* path)
{
	if (fStatus != B_OK)
		return fStatus;
	if (path == nullptr || path[0] == '/')
		return B_BAD_VALUE;
	if (path[0] == '\0')
		return B_OK;
	// A ".." in the appended part is resolved on disk: "/a/b" with "../c" becomes "/a/c" when
	// neither directory is a link. If that fails, this path ends up unset.
	return SetToReal(PlatformPaths::Join(fPath, path), false);
}

status_t BPath::SetToReal(const std::string& path, bool normalize)
{
	std::string cleaned = PlatformPaths::Clean(path);
	if (cleaned.empty() || cleaned[0] != '/') {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	if (normalize || HasDotDot(cleaned)) {
		// The leaf may name a file still to be made, so only the directory
		// has to exist, unless the leaf is ".." itself.
		size_t slash = cleaned.rfind('/');
		std::string leaf = cleaned.substr(slash + 1);
		std::string resolved;
		// For "/a/link/new" only "/a/link" is resolved and "new" is put back afterwards, so a leaf
		// that is itself a link stays unresolved. A final ".." cannot be put back as a name, so
		// there the whole path is resolved.
		status_t status = leaf == ".." || cleaned == "/"
			? Resolve(cleaned, &resolved)
			: Resolve(slash == 0 ? "/" : cleaned.substr(0, slash), &resolved);
		if (status != B_OK) {
			Unset();
			return fStatus = status;
		}
		if (leaf != ".." && cleaned != "/")
			resolved = PlatformPaths::Join(resolved, leaf.c_str());
		cleaned = resolved;
	}
	fPath = cleaned;
	return fStatus = B_OK;
}
