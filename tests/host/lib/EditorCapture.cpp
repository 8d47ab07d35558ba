#include "EditorCapture.h"

#include "HostError.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <thread>

namespace velmora::vsthost
{

juce::Image captureEditor (PluginInstance& plugin, int settleMs)
{
    if ((getEffectFlags (plugin.getEffect()) & effFlagsHasEditor) == 0)
        throw HostError ("the plug-in has no editor");

    // As hosts do: the plug-in's toolkit sets window-manager properties that a bare X server
    // rejects, and Xlib's own handler would end the process on the first such error.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        throw HostError ("can't open the X display (is DISPLAY set?)");

    auto* d = display.get();
    int width = 600, height = 400;
    ERect* rect = nullptr;

    if (plugin.dispatch (effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr && rect->right > rect->left)
    {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
    }

    const auto window = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (d, window);
    XSync (d, False);

    plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (window));

    // The editor may size itself only once it is open.
    if (plugin.dispatch (effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr && rect->right > rect->left)
    {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        XResizeWindow (d, window, (unsigned) width, (unsigned) height);
    }

    const auto pumpFor = [&] (int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

        while (std::chrono::steady_clock::now() < end)
        {
            plugin.dispatch (effEditIdle);

            while (XPending (d) > 0)
            {
                XEvent e;
                XNextEvent (d, &e);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };

    const auto grab = [&] {
        XSync (d, False);
        juce::Image image;

        if (auto* xi = XGetImage (d, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, width, height, false);
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto p = XGetPixel (xi, x, y);
                    data.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
                }

            XDestroyImage (xi);
        }

        return image;
    };

    const auto samePixels = [] (const juce::Image& a, const juce::Image& b) {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // Overlays fade in on timers and the loading thread runs its start-up checks: on a busy
    // machine the first settle may end mid-fade, so the picture is taken once it stops changing.
    pumpFor (settleMs);
    auto result = grab();

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        pumpFor (150);
        auto next = grab();

        if (samePixels (result, next))
            break;

        result = next;
    }

    plugin.dispatch (effEditClose);
    XDestroyWindow (d, window);
    XSync (d, False);

    if (! result.isValid())
        throw HostError ("can't read the editor's pixels");

    return result;
}

} // namespace velmora::vsthost
