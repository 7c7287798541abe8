// rescomp -o OUTPUT DEFINITIONS: compiles resource definitions into a file
// that is only a resource container (see Resources.h), which the build puts
// into an executable as its section .ombrel.resources.
//
// The definitions are text. A # starts a comment that runs to the end of the
// line; spaces, tabs and line breaks only separate words. There are two
// statements:
//
//   legend 'C' INDEX
//       The character C stands, in the icons that follow, for the pixel of
//       the colour-map index INDEX (0..255; 255 is transparent).
//
//   resource 'TYPE' ID "NAME" VALUE...
//       One resource: a four-character type code, an id (a 32-bit signed
//       number) and a name. Its data is its values, one after another:
//
//       string "TEXT"        the text's bytes and a NUL; \" \\ \n \t escape
//       uint32 NUMBER        four bytes, little-endian
//       message CODE         a flattened message with that code and no fields
//       version { ... }      a version_info record of 340 bytes: the numbers
//                            major, middle, minor, variety and internal (each
//                            a uint32) and the texts short (at most 63 bytes)
//                            and long (at most 255), NUL-filled; a field not
//                            given is zero or empty
//       icon W H { "ROW"... }  a colour-mapped bitmap of W x H bytes: H rows,
//                            top first, each of W legend characters
//
// A NUMBER is decimal or 0x hexadecimal, an id may have a minus sign, and a
// CODE is a NUMBER or a four-character code such as 'abcd'. No type and id may
// be defined twice. A mistake is reported as FILE:LINE:COLUMN: MESSAGE on
// standard error and nothing is written; the exit status is then 1.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <File.h>
#include <Message.h>
#include <Resources.h>

namespace {

const size_t kShortInfoSize = 64;
const size_t kLongInfoSize = 256;
const int64 kMaxIconSide = 256;

struct Token {
	enum Kind { kEnd, kWord, kNumber, kString, kQuoted, kOpen, kClose };

	Kind kind = kEnd;
	std::string text;
	// For a string, the source column of each byte of text.
	std::vector<int> columns;
	int64 number = 0;
	int line = 0;
	int column = 0;
};

// The first mistake found; parsing stops there.
struct SyntaxError {
	int line;
	int column;
	std::string message;
};

class Lexer {
public:
	explicit Lexer(const std::string& source) : fSource(source) {}

	// Reads the next token, or gives false and the error.
	bool Next(Token* token, SyntaxError* error)
	{
		SkipSpace();
		*token = Token();
		token->line = fLine;
		token->column = fColumn;
		if (fPosition >= fSource.size())
			return true;
		char c = fSource[fPosition];
		if (c == '{' || c == '}') {
			token->kind = c == '{' ? Token::kOpen : Token::kClose;
			Advance();
			return true;
		}
		if (c == '"')
			return String(token, error);
		if (c == '\'')
			return Quoted(token, error);
		if (c == '-' || isdigit((unsigned char)c))
			return Number(token, error);
		if (isalpha((unsigned char)c) || c == '_') {
			token->kind = Token::kWord;
			while (fPosition < fSource.size()
				&& (isalnum((unsigned char)fSource[fPosition]) || fSource[fPosition] == '_'))
				token->text += Advance();
			return true;
		}
		*error = {fLine, fColumn, std::string("unexpected character '") + c + "'"};
		return false;
	}

private:
	char Advance()
	{
		char c = fSource[fPosition++];
		if (c == '\n') {
			fLine++;
			fColumn = 1;
		} else {
			fColumn++;
		}
		return c;
	}

	void SkipSpace()
	{
		while (fPosition < fSource.size()) {
			char c = fSource[fPosition];
			if (c == '#') {
				while (fPosition < fSource.size() && fSource[fPosition] != '\n')
					Advance();
			} else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
				Advance();
			} else {
				break;
			}
		}
	}

	bool String(Token* token, SyntaxError* error)
	{
		token->kind = Token::kString;
		Advance();
		while (true) {
			if (fPosition >= fSource.size() || fSource[fPosition] == '\n') {
				*error = {token->line, token->column, "string not closed on its line"};
				return false;
			}
			int column = fColumn;
			char c = Advance();
			if (c == '"')
				return true;
			if (c == '\\') {
				char escaped = fPosition < fSource.size() ? fSource[fPosition] : '\0';
				static const std::map<char, char> kEscapes
					= {{'"', '"'}, {'\\', '\\'}, {'n', '\n'}, {'t', '\t'}};
				auto found = kEscapes.find(escaped);
				if (found == kEscapes.end()) {
					*error = {fLine, column, "unknown escape in string"};
					return false;
				}
				Advance();
				c = found->second;
			}
			token->text += c;
			token->columns.push_back(column);
		}
	}

	bool Quoted(Token* token, SyntaxError* error)
	{
		token->kind = Token::kQuoted;
		Advance();
		while (
			fPosition < fSource.size() && fSource[fPosition] != '\'' && fSource[fPosition] != '\n')
			token->text += Advance();
		if (fPosition >= fSource.size() || fSource[fPosition] != '\'') {
			*error = {token->line, token->column, "quote not closed on its line"};
			return false;
		}
		Advance();
		return true;
	}

	bool Number(Token* token, SyntaxError* error)
	{
		token->kind = Token::kNumber;
		bool negative = fSource[fPosition] == '-';
		if (negative)
			Advance();
		int base = 10;
		if (fSource.compare(fPosition, 2, "0x") == 0 || fSource.compare(fPosition, 2, "0X") == 0) {
			base = 16;
			Advance();
			Advance();
		}
		uint64 value = 0;
		int digits = 0;
		while (fPosition < fSource.size() && isxdigit((unsigned char)fSource[fPosition])) {
			char c = fSource[fPosition];
			if (base == 10 && !isdigit((unsigned char)c))
				break;
			int digit = isdigit((unsigned char)c) ? c - '0' : tolower(c) - 'a' + 10;
			value = value * (uint64)base + (uint64)digit;
			// Beyond 32 bits every use is out of range; stopping the growth
			// here keeps the arithmetic defined for any run of digits.
			if (value > 0xffffffffull * 2)
				value = 0xffffffffull * 2;
			Advance();
			digits++;
		}
		if (digits == 0
			|| (fPosition < fSource.size() && isalnum((unsigned char)fSource[fPosition]))) {
			*error = {token->line, token->column, "malformed number"};
			return false;
		}
		token->number = negative ? -(int64)value : (int64)value;
		return true;
	}

	const std::string& fSource;
	size_t fPosition = 0;
	int fLine = 1;
	int fColumn = 1;
};

struct Resource {
	type_code type;
	int32 id;
	std::string name;
	std::vector<char> data;
};

class Parser {
public:
	explicit Parser(const std::string& source) : fLexer(source) {}

	bool Parse(std::vector<Resource>* resources, SyntaxError* error)
	{
		fError = error;
		if (!Read())
			return false;
		std::set<std::pair<type_code, int32>> defined;
		while (fToken.kind != Token::kEnd) {
			if (IsWord("legend")) {
				if (!ParseLegend())
					return false;
			} else if (IsWord("resource")) {
				Token start = fToken;
				Resource resource;
				if (!ParseResource(&resource))
					return false;
				if (!defined.insert({resource.type, resource.id}).second)
					return Fail(start, "this type and id are defined twice");
				resources->push_back(std::move(resource));
			} else {
				return Fail(fToken, "expected 'legend' or 'resource'");
			}
		}
		return true;
	}

private:
	bool Read() { return fLexer.Next(&fToken, fError); }

	bool Fail(const Token& at, const std::string& message)
	{
		*fError = {at.line, at.column, message};
		return false;
	}

	bool IsWord(const char* word) const
	{
		return fToken.kind == Token::kWord && fToken.text == word;
	}

	bool Expect(Token::Kind kind, const char* what, Token* taken)
	{
		if (fToken.kind != kind)
			return Fail(fToken, std::string("expected ") + what);
		*taken = fToken;
		return Read();
	}

	bool Number(int64 low, int64 high, const char* what, int64* value)
	{
		Token token;
		if (!Expect(Token::kNumber, what, &token))
			return false;
		if (token.number < low || token.number > high)
			return Fail(token, std::string(what) + " out of range");
		*value = token.number;
		return true;
	}

	// A four-character code written as 'abcd'.
	bool Code(const char* what, type_code* code)
	{
		Token token;
		if (!Expect(Token::kQuoted, what, &token))
			return false;
		if (token.text.size() != 4)
			return Fail(token, std::string(what) + " must have four characters");
		*code = 0;
		for (char c : token.text)
			*code = *code << 8 | (uint8)c;
		return true;
	}

	bool ParseLegend()
	{
		if (!Read())
			return false;
		Token token;
		if (!Expect(Token::kQuoted, "a pixel character in quotes", &token))
			return false;
		if (token.text.size() != 1 || token.text[0] == ' ')
			return Fail(token, "a legend names one character, not a space");
		int64 index;
		if (!Number(0, 255, "a colour-map index", &index))
			return false;
		if (!fLegend.emplace(token.text[0], (uint8)index).second)
			return Fail(token, "this character already has a colour");
		return true;
	}

	bool ParseResource(Resource* resource)
	{
		if (!Read() || !Code("a type code", &resource->type))
			return false;
		int64 id;
		if (!Number(INT32_MIN, INT32_MAX, "a resource id", &id))
			return false;
		resource->id = (int32)id;
		Token name;
		if (!Expect(Token::kString, "a resource name in double quotes", &name))
			return false;
		resource->name = name.text;
		if (resource->name.find('\0') != std::string::npos)
			return Fail(name, "a name cannot hold a NUL");

		bool any = false;
		while (fToken.kind == Token::kWord && !IsWord("legend") && !IsWord("resource")) {
			if (!ParseValue(&resource->data))
				return false;
			any = true;
		}
		if (!any)
			return Fail(fToken, "expected a value: string, uint32, message, version or icon");
		return true;
	}

	bool ParseValue(std::vector<char>* data)
	{
		Token form = fToken;
		if (!Read())
			return false;
		if (form.text == "string") {
			Token text;
			if (!Expect(Token::kString, "a string in double quotes", &text))
				return false;
			data->insert(data->end(), text.text.begin(), text.text.end());
			data->push_back('\0');
			return true;
		}
		if (form.text == "uint32") {
			int64 value;
			if (!Number(0, UINT32_MAX, "a uint32", &value))
				return false;
			PutUint32(data, (uint32)value);
			return true;
		}
		if (form.text == "message")
			return ParseMessage(data);
		if (form.text == "version")
			return ParseVersion(data);
		if (form.text == "icon")
			return ParseIcon(data);
		return Fail(form,
			"unknown value '" + form.text
				+ "' (expected string, uint32, message, version or icon)");
	}

	bool ParseMessage(std::vector<char>* data)
	{
		uint32 code;
		if (fToken.kind == Token::kQuoted) {
			if (!Code("a message code", &code))
				return false;
		} else {
			int64 value;
			if (!Number(0, UINT32_MAX, "a message code", &value))
				return false;
			code = (uint32)value;
		}
		BMessage message(code);
		std::vector<char> flat((size_t)message.FlattenedSize());
		if (message.Flatten(flat.data(), (ssize_t)flat.size()) != B_OK)
			return Fail(fToken, "the message cannot be flattened");
		data->insert(data->end(), flat.begin(), flat.end());
		return true;
	}

	bool ParseVersion(std::vector<char>* data)
	{
		Token open;
		if (!Expect(Token::kOpen, "'{' to open the version record", &open))
			return false;
		static const char* const kNumbers[] = {"major", "middle", "minor", "variety", "internal"};
		std::map<std::string, uint32> numbers;
		std::map<std::string, std::string> texts;
		while (fToken.kind == Token::kWord) {
			Token field = fToken;
			if (numbers.count(field.text) != 0 || texts.count(field.text) != 0)
				return Fail(field, "field '" + field.text + "' given twice");
			if (!Read())
				return false;
			bool isNumber = false;
			for (const char* name : kNumbers)
				isNumber = isNumber || field.text == name;
			if (isNumber) {
				int64 value;
				if (!Number(0, UINT32_MAX, "a uint32", &value))
					return false;
				numbers[field.text] = (uint32)value;
			} else if (field.text == "short" || field.text == "long") {
				Token text;
				if (!Expect(Token::kString, "a string in double quotes", &text))
					return false;
				size_t room = field.text == "short" ? kShortInfoSize : kLongInfoSize;
				if (text.text.size() >= room) {
					return Fail(text,
						"'" + field.text + "' holds at most " + std::to_string(room - 1)
							+ " bytes");
				}
				texts[field.text] = text.text;
			} else {
				return Fail(field,
					"unknown version field '" + field.text
						+ "' (expected major, middle, minor, variety, internal, short or long)");
			}
		}
		Token close;
		if (!Expect(Token::kClose, "'}' to close the version record", &close))
			return false;

		for (const char* name : kNumbers)
			PutUint32(data, numbers[name]);
		for (const char* name : {"short", "long"}) {
			std::string text = texts[name];
			text.resize(strcmp(name, "short") == 0 ? kShortInfoSize : kLongInfoSize, '\0');
			data->insert(data->end(), text.begin(), text.end());
		}
		return true;
	}

	bool ParseIcon(std::vector<char>* data)
	{
		int64 width;
		int64 height;
		if (!Number(1, kMaxIconSide, "an icon width", &width)
			|| !Number(1, kMaxIconSide, "an icon height", &height))
			return false;
		Token open;
		if (!Expect(Token::kOpen, "'{' to open the icon's rows", &open))
			return false;
		int64 rows = 0;
		while (fToken.kind == Token::kString) {
			Token row = fToken;
			if (rows == height)
				return Fail(row, "more than " + std::to_string(height) + " rows");
			if ((int64)row.text.size() != width) {
				return Fail(row,
					"row of " + std::to_string(row.text.size()) + " pixels, the icon is "
						+ std::to_string(width) + " wide");
			}
			for (size_t i = 0; i < row.text.size(); i++) {
				auto found = fLegend.find(row.text[i]);
				if (found == fLegend.end()) {
					*fError = {row.line, row.columns[i],
						std::string("pixel '") + row.text[i] + "' has no legend"};
					return false;
				}
				data->push_back((char)found->second);
			}
			rows++;
			if (!Read())
				return false;
		}
		if (fToken.kind == Token::kClose && rows < height) {
			return Fail(fToken,
				"the icon has " + std::to_string(rows) + " of its " + std::to_string(height)
					+ " rows");
		}
		Token close;
		return Expect(Token::kClose, "a row in double quotes or '}'", &close);
	}

	static void PutUint32(std::vector<char>* data, uint32 value)
	{
		for (int i = 0; i < 4; i++)
			data->push_back((char)(value >> (8 * i)));
	}

	Lexer fLexer;
	Token fToken;
	SyntaxError* fError = nullptr;
	std::map<char, uint8> fLegend;
};

int Usage()
{
	fprintf(stderr, "usage: rescomp -o OUTPUT DEFINITIONS\n");
	return 1;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 4 || strcmp(argv[1], "-o") != 0)
		return Usage();
	const char* target = argv[2];
	const char* definitions = argv[3];

	std::ifstream input(definitions, std::ios::binary);
	if (!input) {
		fprintf(stderr, "rescomp: cannot read %s: %s\n", definitions, strerror(errno));
		return 1;
	}
	std::stringstream source;
	source << input.rdbuf();

	std::string text = source.str();
	std::vector<Resource> resources;
	SyntaxError error;
	if (!Parser(text).Parse(&resources, &error)) {
		fprintf(
			stderr, "%s:%d:%d: %s\n", definitions, error.line, error.column, error.message.c_str());
		return 1;
	}

	BResources container;
	for (const Resource& resource : resources) {
		container.AddResource(resource.type, resource.id, resource.data.data(),
			resource.data.size(), resource.name.c_str());
	}
	BFile file(target, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	status_t status = file.InitCheck();
	if (status != B_OK || (status = container.WriteTo(&file)) != B_OK) {
		fprintf(stderr, "rescomp: cannot write %s: %s\n", target, status_string(status));
		return 1;
	}
	return 0;
}
