// Start-up, the main loop and the end of the gauge, on the main thread. The link threads run
// beside it; this thread never takes their lock and reads the readings with atomic loads, so
// drawing never waits for the link.
#include "app/gauge_app.h"

#include "app/placement.h"
#include "gauge/frame.h"
#include "gauge/scale.h"
#include "link/link_threads.h"
#include "platform/sprite_layer.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "app/shared.h"
#include "settings/settings.h"

#include <cstdio>

const char AppVersion[] = "1.03";

constexpr int MaxMonitors = 16;

static struct AppState {
    float needleAngle = 0.0f;
    void* window = nullptr;
    // Where the window stood when the gauge last looked. It opens where it was stored unless
    // that is off every screen; then the stored place is kept until the user moves it, so a
    // move event that leaves the window where it stood stores nothing.
    int32_t seenX = 0;
    int32_t seenY = 0;
    // What the end of the session wrote to the file: the end of the loop, which follows, saves
    // only what changed since, since Windows may end the process in the middle of that second
    // save. A save that did not write the file (briefly locked, say) counts for nothing, so the
    // end of the loop tries again.
    bool savedAtSessionEnd = false;
    GaugeSettingsRecord sessionEndSettings;
    WindowEvent lastEvent = WindowEvent::None;
    // The raw value of the latest angle update: the update runs only when the reading has
    // changed since, so the needle comes back to zero in level flight and a link that is down
    // shows its lamp in every frame.
    int32_t updatedRaw = 0;
    bool running = false; // the main loop runs: a start-up failure never saves
} app;

// Stores where the window stands into GaugeSettings, when it was moved since the gauge last
// looked.
static void StoreMovedPosition()
{
    int32_t x, y;
    if (!GetGaugeWindowPosition(app.window, &x, &y) || (x == app.seenX && y == app.seenY))
        return;
    app.seenX = x;
    app.seenY = y;
    GaugeSettings.PosWindowX = x;
    GaugeSettings.PosWindowY = y;
}

static void RunOnePass()
{
    if (LinkReadings.linkUp.load()) {
        EnsureReaderThread();
        DrawGaugeFrame(app.needleAngle, false);
    } else {
        StopReaderThread();
        DrawGaugeFrame(app.needleAngle, true);
        SleepMs(10);
    }

    app.lastEvent = PollWindowEvent();
    if (app.lastEvent == WindowEvent::Moved)
        StoreMovedPosition();

    int32_t raw = LinkReadings.rawVerticalSpeed.load();
    if (raw != app.updatedRaw) {
        app.updatedRaw = raw;
        app.needleAngle = ClampNeedleAngle(NeedleAngleFromFpm(FpmFromRaw(raw)));
        DrawGaugeFrame(app.needleAngle, false);
    }

    SleepMs(10);
}

// Windows ends the session, or asks the gauge to close for an update. At a log-off or shut-down
// it may end the process as soon as its message is answered, so the settings are saved at once,
// with the window where it stands now, since a move may still wait to be polled. The close that
// the window layer records next ends the loop when the process is left running.
static void SaveAtSessionEnd()
{
    if (!app.running)
        return;
    StoreMovedPosition();
    app.savedAtSessionEnd = SaveSettings();
    app.sessionEndSettings = GaugeSettings;
}

static bool ChangedSinceSessionEnd()
{
    const GaugeSettingsRecord& saved = app.sessionEndSettings;
    return !app.savedAtSessionEnd || saved.light != GaugeSettings.light ||
           saved.PosWindowX != GaugeSettings.PosWindowX || saved.PosWindowY != GaugeSettings.PosWindowY;
}

// The link threads are not stopped and the link is not closed: ending the process ends them.
static int EndGauge()
{
    CloseSpriteSurface();
    DestroyGaugeWindow(app.window);
    return 0;
}

int RunGauge()
{
    app = AppState();
    WindowCallbacks callbacks;
    callbacks.sessionEnding = SaveAtSessionEnd;
    callbacks.repaint = RepaintLastFrame;
    WindowPlatformInit(callbacks);
    StartLink();
    SpriteLayerInit();
    LoadSettings();

    char title[32];
    std::snprintf(title, sizeof title, "Tovaline - %s", AppVersion);
    ScreenRect workAreas[MaxMonitors];
    const int monitors = GetMonitorWorkAreas(workAreas, MaxMonitors);
    const WindowPlace place = PlaceGaugeWindow(GaugeSettings.PosWindowX, GaugeSettings.PosWindowY,
                                               GetGaugeWindowSize(), workAreas, monitors);
    app.window = OpenGaugeWindow(title, place.x, place.y);
    if (!app.window) {
        ShowStartupErrorBox();
        return EndGauge();
    }
    app.seenX = place.x;
    app.seenY = place.y;
    GetGaugeWindowPosition(app.window, &app.seenX, &app.seenY);
    if (!OpenSpriteSurface(app.window)) {
        ShowStartupErrorBox();
        return EndGauge();
    }
    MakeGaugeWindowTopmost(app.window);
    LoadGaugeSprites();

    app.running = true;
    do {
        RunOnePass();
    } while (app.lastEvent != WindowEvent::Close);
    app.running = false;

    if (ChangedSinceSessionEnd())
        SaveSettings();
    return EndGauge();
}
