/*
 * Checks the archiving contract between a base class and its subclass: each Archive() adds its
 * class name to the "class" field after its base's, and Instantiate() accepts a message only if
 * its own name is among them. Sample implements both halves, Classes() reads the names back in
 * order, and validate_instantiation() is also tried alone. One test sends the archive through flat
 * bytes, as storing it would.
 */
#include "Archivable.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Message.h"

namespace {

// A subclass in the usual shape: the base's archive first, then its own
// fields and class name.
class Sample : public BArchivable {
public:
	explicit Sample(int32 value) : fValue(value) {}
	explicit Sample(BMessage* from) : BArchivable(from) { from->FindInt32("value", &fValue); }

	status_t Archive(BMessage* into, bool deep = true) const override
	{
		status_t status = BArchivable::Archive(into, deep);
		// Each step needs the one before, so a base archive that fails leaves none of Sample's
		// fields behind.
		if (status == B_OK)
			status = into->AddInt32("value", fValue);
		if (status == B_OK)
			status = into->AddString("class", "Sample");
		return status;
	}

	// The caller owns the new object; null means that the archive does not name Sample.
	static BArchivable* Instantiate(BMessage* from)
	{
		return validate_instantiation(from, "Sample") ? new Sample(from) : nullptr;
	}

	int32 fValue = 0;
};

std::vector<std::string> Classes(const BMessage& archive)
{
	std::vector<std::string> classes;
	const char* name;
	// The lookup fails one past the last name, which ends the loop; without a "class" field the
	// list is empty.
	for (int32 i = 0; archive.FindString("class", i, &name) == B_OK; i++)
		classes.push_back(name);
	return classes;
}

TEST(ArchivableTest, ArchiveNamesTheClassesBaseFirstAndRebuilds)
{
	BMessage archive;
	ASSERT_EQ(B_OK, Sample(7).Archive(&archive));
	EXPECT_EQ((std::vector<std::string>{"BArchivable", "Sample"}), Classes(archive));

	std::string bytes((size_t)archive.FlattenedSize(), '\0');
	ASSERT_EQ(B_OK, archive.Flatten(bytes.data(), (ssize_t)bytes.size()));
	BMessage stored;
	ASSERT_EQ(B_OK, stored.Unflatten(bytes.data(), bytes.size()));
	std::unique_ptr<BArchivable> object(Sample::Instantiate(&stored));
	ASSERT_NE(nullptr, object);
	EXPECT_EQ(7, static_cast<Sample*>(object.get())->fValue);
}

TEST(ArchivableTest, BaseArchiveFailsIntoNothingOrAClashingField)
{
	BArchivable base;
	EXPECT_EQ(B_BAD_VALUE, base.Archive(nullptr));
	BMessage clash;
	clash.AddInt32("class", 1);
	EXPECT_EQ(B_BAD_TYPE, base.Archive(&clash));
	// The base fails on the int32 "class" field, and Sample returns that error before it adds
	// "value".
	EXPECT_EQ(B_BAD_TYPE, Sample(1).Archive(&clash));
	EXPECT_FALSE(clash.HasInt32("value"));
}

TEST(ArchivableTest, BaseIsNeverInstantiated)
{
	BMessage archive;
	ASSERT_EQ(B_OK, BArchivable().Archive(&archive));
	EXPECT_EQ(nullptr, BArchivable::Instantiate(&archive));
	// This archive names BArchivable alone, so Sample refuses it too.
	EXPECT_EQ(nullptr, Sample::Instantiate(&archive));
}

TEST(ArchivableTest, ValidateInstantiation)
{
	BMessage chain;
	chain.AddString("class", "BArchivable");
	chain.AddString("class", "BView");
	chain.AddString("class", "Sample");
	BMessage none;
	none.AddString("other", "Sample");
	BMessage numeric;
	numeric.AddInt32("class", 5);
	struct Case {
		const char* label;
		BMessage* archive;
		const char* className;
		bool expected;
	};
	// A name matches at any position in the field, but whole and with its case. Nulls and fields
	// of another type give false, not an error.
	const Case kCases[] = {
		{"first item", &chain, "BArchivable", true},
		{"last item", &chain, "Sample", true},
		{"another class", &chain, "AutoTextControl", false},
		{"a prefix of a class", &chain, "Samp", false},
		{"case differs", &chain, "sample", false},
		{"no class field", &none, "Sample", false},
		{"class field not strings", &numeric, "Sample", false},
		{"null archive", nullptr, "Sample", false},
		{"null class name", &chain, nullptr, false},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(c.expected, validate_instantiation(c.archive, c.className));
	}
}

} // namespace
