/* The peer of an idle game screen: a raw SDL2 loop as an unoptimised game
 * writes one, with SDL's software renderer, presenting the same 1280x720
 * picture every 16 ms (events polled, cleared, the picture copied, presented,
 * then a sleep to the next tick). Runs until killed, or for argv[1] seconds. */
#include <SDL.h>
#include <stdint.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    const int w = 1280, h = 720;
    const double seconds = argc > 1 ? atof(argv[1]) : 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("SdlIdle", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
    if (!r) return 1;
    uint32_t* pixels = malloc((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[(size_t)y * w + x] =
                0xFF000000u | (uint32_t)(y * 255 / h) << 16 | (uint32_t)(x * 255 / w) << 8 | 0x50u;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    SDL_UpdateTexture(t, NULL, pixels, w * 4);
    const uint64_t start = SDL_GetTicks64();
    uint64_t next = start;
    for (int quit = 0; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) quit = 1;
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderCopy(r, t, NULL, NULL);
        SDL_RenderPresent(r);
        next += 16;
        const uint64_t now = SDL_GetTicks64();
        if (next > now) SDL_Delay((uint32_t)(next - now));
        if (seconds > 0 && now - start >= (uint64_t)(seconds * 1000)) quit = 1;
    }
    SDL_DestroyTexture(t);
    free(pixels);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
