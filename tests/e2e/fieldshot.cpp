// fieldshot [--dpi=DPI] OUTDIR TEXT [enter]: renders the run window with the
// headless display, at the scale of a desktop of DPI dots per inch (96 by
// default), in the sandbox that PLATFORM_ROOT names, and types TEXT into it
// one key at a time. OUTDIR/0.ppm is the window as first shown, OUTDIR/N.ppm the
// window once it has handled the N-th key and the completion it caused,
// and OUTDIR/field holds the command field's frame in the window
// ("left top right bottom", pixels inclusive). With "enter", Enter is
// pressed after the text and OUTDIR/enter.ppm is the window once the launch
// has been handled (a failed one shows the window again). The tests compare
// the real program's screen with these images.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <Application.h>
#include <View.h>

#include "ExeBoxIndex.h"
#include "IndexThreads.h"
#include "HeadlessDisplay.h"
#include "PpmFile.h"
#include "RunWindow.h"

static bool Shoot(HeadlessDisplay& display, display_window_id id, const std::string& path)
{
	PixelBuffer pixels;
	return display.WaitForIdle(id) == B_OK && display.GetPixels(id, &pixels) == B_OK
		&& WritePpm(path, pixels);
}

int main(int argc, char** argv)
{
	double dpi = DisplayScale::kReferenceDpi;
	if (argc > 1 && strncmp(argv[1], "--dpi=", 6) == 0) {
		dpi = atof(argv[1] + 6);
		argc--;
		argv++;
	}
	const bool enter = argc == 4 && std::string(argv[3]) == "enter";
	if (argc != 3 && !enter) {
		fprintf(stderr, "usage: fieldshot [--dpi=DPI] OUTDIR TEXT [enter]\n");
		return 2;
	}
	const std::string outDir = argv[1];
	const std::string text = argv[2];

	HeadlessDisplay display(DisplayScale::FromDpi(dpi));
	BApplication application("application/x-vnd.zelkor-Ombrel-fieldshot");
	application.SetEventSource(&display);
	RunWindow* window = new RunWindow();

	window->Lock();
	const PixelRect field = display.Scale().ToPixels(window->FindView("runbox")->Frame());
	window->Unlock();
	std::ofstream(outDir + "/field") << field.x << " " << field.y << " " << field.Right() - 1 << " "
									 << field.Bottom() - 1 << "\n";

	window->Show();
	const display_window_id id = display.FindWindow("Run\xE2\x80\xA6");
	bool ok = id >= 0 && Shoot(display, id, outDir + "/0.ppm");
	for (size_t i = 0; ok && i < text.size(); i++) {
		ok = display.TypeText(id, text.substr(i, 1).c_str()) == B_OK
			&& Shoot(display, id, outDir + "/" + std::to_string(i + 1) + ".ppm");
	}

	if (ok && enter) {
		ok = display.PressKey(id, B_ENTER) == B_OK && Shoot(display, id, outDir + "/enter.ppm");
	}

	window->Lock();
	window->Quit();
	WaitForIndexThread();
	return ok ? 0 : 1;
}
