/*
 * Builds the application object and runs its loop until quit.
 */
#include "App.h"

int main()
{
	App app;
	app.Run();
	return 0;
}
