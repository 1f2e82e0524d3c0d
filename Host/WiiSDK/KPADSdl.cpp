/*
 * Samples the keyboard and mouse once per call and expresses them as remote and nunchuk state.
 * KPADSdlRead clears the caller's struct, gives up unless GLDevice has a visible window, and then
 * fills in buttons, stick, swing and pointer from SDL's current state. It keeps nothing between
 * calls and pumps no events, so SDL's event queue must be processed elsewhere for the state to
 * change.
 */
#include "Host/WiiSDK/KPADSdl.h"

#include "Host/Video/GLDevice.h"
#include "Host/WiiSDK/KPAD.h"

#include <SDL2/SDL.h>
#include <string.h>

namespace
{
struct KeyBinding
{
    SDL_Scancode key;
    uint32_t     bit;
};

// Scancodes, so the layout of the keyboard does not move the buttons.
const KeyBinding kKeys[] = {
    {SDL_SCANCODE_SPACE, KPAD_BUTTON_A},      {SDL_SCANCODE_RETURN, KPAD_BUTTON_A},
    {SDL_SCANCODE_B, KPAD_BUTTON_B},          {SDL_SCANCODE_BACKSPACE, KPAD_BUTTON_B},
    {SDL_SCANCODE_1, KPAD_BUTTON_1},          {SDL_SCANCODE_2, KPAD_BUTTON_2},
    {SDL_SCANCODE_EQUALS, KPAD_BUTTON_PLUS},  {SDL_SCANCODE_KP_PLUS, KPAD_BUTTON_PLUS},
    {SDL_SCANCODE_MINUS, KPAD_BUTTON_MINUS},  {SDL_SCANCODE_KP_MINUS, KPAD_BUTTON_MINUS},
    {SDL_SCANCODE_H, KPAD_BUTTON_HOME},       {SDL_SCANCODE_HOME, KPAD_BUTTON_HOME},
    {SDL_SCANCODE_UP, KPAD_BUTTON_UP},        {SDL_SCANCODE_DOWN, KPAD_BUTTON_DOWN},
    {SDL_SCANCODE_LEFT, KPAD_BUTTON_LEFT},    {SDL_SCANCODE_RIGHT, KPAD_BUTTON_RIGHT},
    {SDL_SCANCODE_C, KPAD_BUTTON_C},          {SDL_SCANCODE_Z, KPAD_BUTTON_Z},
};

const float kSwing = 2.5f;
} // namespace

int KPADSdlRead(KPADSdlState* pState)
{
    // Cleared before the early return, so a caller without a window still gets a neutral state.
    memset(pState, 0, sizeof(*pState));
    GLDevice* pDevice = GLDevice::Instance();
    if (!pDevice->IsStarted() || pDevice->IsHeadless())
        return 0;

    int            numKeys = 0;
    const uint8_t* pKeys = SDL_GetKeyboardState(&numKeys);
    // The checks on the pointer and the array length keep a scancode from indexing outside SDL's
    // array.
    auto down = [pKeys, numKeys](SDL_Scancode key) { return pKeys != nullptr && (int)key < numKeys && pKeys[key]; };

    for (const KeyBinding& binding : kKeys)
    {
        // Several keys may share one bit; OR keeps the button held while at least one of them is
        // down.
        if (down(binding.key))
            pState->hold |= binding.bit;
    }

    // W A S D: the nunchuk stick, full deflection.
    pState->stickX = (down(SDL_SCANCODE_D) ? 1.0f : 0.0f) - (down(SDL_SCANCODE_A) ? 1.0f : 0.0f);
    // Opposite keys held together cancel to 0.
    pState->stickY = (down(SDL_SCANCODE_W) ? 1.0f : 0.0f) - (down(SDL_SCANCODE_S) ? 1.0f : 0.0f);

    // J L I K U O: swing the remote left, right, up, down, towards and away from the screen.
    pState->swing[0] = (down(SDL_SCANCODE_L) ? kSwing : 0.0f) - (down(SDL_SCANCODE_J) ? kSwing : 0.0f);
    pState->swing[1] = (down(SDL_SCANCODE_K) ? kSwing : 0.0f) - (down(SDL_SCANCODE_I) ? kSwing : 0.0f);
    pState->swing[2] = (down(SDL_SCANCODE_U) ? kSwing : 0.0f) - (down(SDL_SCANCODE_O) ? kSwing : 0.0f);

    int      mouseX = 0, mouseY = 0;
    uint32_t mouseButtons = SDL_GetMouseState(&mouseX, &mouseY);
    if (mouseButtons & SDL_BUTTON(SDL_BUTTON_LEFT))
        pState->hold |= KPAD_BUTTON_A;
    if (mouseButtons & SDL_BUTTON(SDL_BUTTON_RIGHT))
        pState->hold |= KPAD_BUTTON_B;

    SDL_Window* pFocus = SDL_GetMouseFocus();
    if (pFocus != nullptr)
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(pFocus, &width, &height);
        // A size of 1 would divide by zero below. Using width - 1 makes both edge pixels exact: at
        // width 641, x = 0 gives -1, 320 gives 0 and 640 gives 1.
        if (width > 1 && height > 1)
        {
            pState->pointerValid = 1;
            pState->pointerX = 2.0f * (float)mouseX / (float)(width - 1) - 1.0f;
            pState->pointerY = 2.0f * (float)mouseY / (float)(height - 1) - 1.0f;
        }
    }
    return 1;
}
