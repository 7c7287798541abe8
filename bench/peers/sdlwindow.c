/* sdlwindow: the floor for an SDL2 program here: one window of the run
   window's size, filled with the panel colour and presented through the
   window surface with framebuffer acceleration off, as the program does.
   Escape or closing the window ends it. */
#include <SDL.h>

static void Paint(SDL_Window* window)
{
	SDL_Surface* surface = SDL_GetWindowSurface(window);
	if (surface == NULL)
		return;
	SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 216, 216, 216));
	SDL_UpdateWindowSurface(window);
}

int main(void)
{
	SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return 1;
	SDL_Window* window = SDL_CreateWindow(
		"Run\xE2\x80\xA6", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 301, 45, 0);
	if (window == NULL)
		return 1;
	Paint(window);
	SDL_Event event;
	while (SDL_WaitEvent(&event)) {
		if (event.type == SDL_QUIT
			|| (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
			break;
		if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
			Paint(window);
	}
	SDL_DestroyWindow(window);
	SDL_Quit();
	return 0;
}
