/*
 * Feeds whole resource databases, good and damaged, to ScaleFromResources and compares the scale
 * factor that comes out. Only the exact name Xft.dpi counts, its last line wins, and a value that
 * cannot be used gives 1.
 */
#include "XResources.h"

#include <string>

#include <gtest/gtest.h>

// The databases that xrdb and the desktops' settings daemons leave on the
// root window, and the damaged ones a stray script might.
TEST(XResourcesTest, XftDpiSetsTheScale)
{
	// The database is a std::string because one row has a zero byte inside, which only an explicit
	// length of 13 carries past the terminator.
	struct Case {
		const char* name;
		std::string database;
		float factor;
	};
	const Case kCases[] = {
		{"absent", "", 1},
		{"other resources only", "Xcursor.size:\t24\nXft.antialias:\t1\n", 1},
		{"96", "Xft.dpi:\t96\n", 1},
		{"120, a quarter more", "Xft.dpi:\t120\n", 1.25f},
		{"144", "Xft.dpi:\t144\n", 1.5f},
		{"192", "Xft.dpi:\t192\n", 2},
		{"a fraction", "Xft.dpi: 168.0\n", 1.75f},
		{"among others, no final newline",
			"*customization:\t-color\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1", 1.5f},
		{"spaces around the name and the value", "  Xft.dpi  :   192  \r\n", 2},
		{"the last line counts", "Xft.dpi:\t192\nXft.dpi:\t144\n", 1.5f},
		{"garbage", "Xft.dpi:\tlarge\n", 1},
		{"a number with garbage after it", "Xft.dpi:\t192dpi\n", 1},
		{"no value", "Xft.dpi:\n", 1},
		{"negative", "Xft.dpi:\t-192\n", 1},
		{"zero", "Xft.dpi:\t0\n", 1},
		{"huge", "Xft.dpi:\t96000000000\n", 1},
		{"far too many digits", "Xft.dpi:\t" + std::string(400, '9') + "\n", 1},
		{"not a number", "Xft.dpi:\tnan\n", 1},
		{"a wrong last line overrides a good one", "Xft.dpi:\t192\nXft.dpi:\t-1\n", 1},
		// Names the toolkits do not read as the density.
		{"a loose binding", "*dpi:\t192\n", 1},
		{"another program's dpi", "Xft.dpix:\t192\nXterm.dpi:\t192\n", 1},
		{"a comment", "! Xft.dpi: 192\n", 1},
		{"a value holding the name", "Comment.text:\tXft.dpi: 192\n", 1},
		{"a byte of zero in the database",
			std::string("Xft.dpi:\t1\0"
						"92\n",
				13),
			1},
	};
	for (const Case& test : kCases) {
		SCOPED_TRACE(test.name);
		// The factor is the density over 96, so 120 gives 1.25 and 168 gives 1.75. A bad last line
		// gives 1 and does not fall back to the good line before it.
		EXPECT_FLOAT_EQ(ScaleFromResources(test.database).Factor(), test.factor);
	}
}
