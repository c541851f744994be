// The gauge window over Win32. The window procedure records moves and close requests; a burst
// of WM_MOVE during one drag leaves one recorded event, since a repeat of the last waiting
// event is not recorded again. WM_CLOSE is not passed on, so the window lives until the end.
// The end of the session is a close that Windows asks for: the program's callback runs while
// WM_ENDSESSION is dispatched, since at a log-off or shut-down Windows may end the process as
// soon as the window procedure returns, and a close is recorded after it, which ends the loop
// when Windows leaves the process running (a close asked for an update, ENDSESSION_CLOSEAPP).
#include "platform/window.h"

#include <windows.h>

namespace {

constexpr char ClassName[] = "TovalineGauge";
constexpr DWORD Style = WS_CAPTION | WS_SYSMENU;
constexpr int QueueCapacity = 16;

struct WindowState {
    WindowCallbacks callbacks;
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    WindowEvent queue[QueueCapacity];
    int head = 0;
    int count = 0;
} win;

void RecordEvent(WindowEvent event)
{
    if (win.count > 0 && win.queue[(win.head + win.count - 1) % QueueCapacity] == event)
        return;
    if (win.count == QueueCapacity)
        return;
    win.queue[(win.head + win.count) % QueueCapacity] = event;
    ++win.count;
}

WindowEvent TakeRecordedEvent()
{
    WindowEvent event = win.queue[win.head];
    win.head = (win.head + 1) % QueueCapacity;
    --win.count;
    return event;
}

LRESULT CALLBACK GaugeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOVE:
        RecordEvent(WindowEvent::Moved);
        break;
    case WM_CLOSE:
        RecordEvent(WindowEvent::Close);
        return 0;
    case WM_ENDSESSION:
        // WM_QUERYENDSESSION keeps its default answer: the gauge never holds up a shutdown.
        if (wParam) {
            if (win.callbacks.sessionEnding)
                win.callbacks.sessionEnding();
            RecordEvent(WindowEvent::Close);
        }
        return 0;
    case WM_PAINT:
        // The surface shows its last frame again; nothing is composed anew.
        if (win.callbacks.repaint && win.callbacks.repaint()) {
            ValidateRect(window, nullptr);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct WorkAreaList {
    ScreenRect* areas;
    int capacity;
    int count;
};

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    WorkAreaList& list = *reinterpret_cast<WorkAreaList*>(data);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, &info)) {
        ScreenRect& area = list.areas[list.count++];
        area.left = info.rcWork.left;
        area.top = info.rcWork.top;
        area.right = info.rcWork.right;
        area.bottom = info.rcWork.bottom;
    }
    return list.count < list.capacity;
}

} // namespace

bool WindowPlatformInit(const WindowCallbacks& callbacks)
{
    win.callbacks = callbacks;
    win.instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = GaugeWindowProc;
    wc.hInstance = win.instance;
    wc.hIcon = LoadIconA(win.instance, MAKEINTRESOURCEA(1));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ClassName;
    return RegisterClassA(&wc) != 0;
}

GaugeWindowSize GetGaugeWindowSize()
{
    RECT rect = {0, 0, SurfaceWidth, SurfaceHeight};
    AdjustWindowRectEx(&rect, Style, FALSE, 0);
    GaugeWindowSize size;
    size.width = rect.right - rect.left;
    size.height = rect.bottom - rect.top;
    size.titleBarHeight = -rect.top; // the frame above the client area: its border and caption
    // The left frame, then the small icon with an edge's margin on either side.
    size.systemMenuWidth = -rect.left + GetSystemMetrics(SM_CXSMICON) + 2 * GetSystemMetrics(SM_CXEDGE);
    return size;
}

int GetMonitorWorkAreas(ScreenRect* areas, int capacity)
{
    WorkAreaList list = {areas, capacity, 0};
    if (capacity > 0)
        EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&list));
    return list.count;
}

void* OpenGaugeWindow(const char* title, int32_t x, int32_t y)
{
    const GaugeWindowSize size = GetGaugeWindowSize();
    win.window = CreateWindowExA(0, ClassName, title, Style, x, y, size.width, size.height, nullptr, nullptr,
                                 win.instance, nullptr);
    if (!win.window)
        return nullptr;
    ShowWindow(win.window, SW_SHOWNORMAL);
    return win.window;
}

void MakeGaugeWindowTopmost(void* window)
{
    SetWindowPos(static_cast<HWND>(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

WindowEvent PollWindowEvent()
{
    if (win.count > 0)
        return TakeRecordedEvent();
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return WindowEvent::None;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // PeekMessage handles the messages sent to the window before it returns a posted one, so a
    // move made from another thread can be recorded in the same call that takes a posted
    // WM_CLOSE. Reporting the close first would end the loop with that move never stored, and
    // the window would reopen where it stood before. What was recorded comes first, in order;
    // the posted message's own event was recorded by the window procedure and follows it.
    if (win.count > 0 && (msg.message == WM_MOVE || msg.message == WM_CLOSE))
        return TakeRecordedEvent();
    if (msg.message == WM_MOVE)
        return WindowEvent::Moved;
    if (msg.message == WM_CLOSE)
        return WindowEvent::Close;
    return WindowEvent::Other;
}

bool GetGaugeWindowPosition(void* window, int32_t* x, int32_t* y)
{
    RECT rect;
    if (!GetWindowRect(static_cast<HWND>(window), &rect))
        return false;
    *x = rect.left;
    *y = rect.top;
    return true;
}

void ShowStartupErrorBox()
{
    // The text is Windows-1252: 0xE9 is "é", 0xEA is "ê".
    static const char text[] = "Impossible d'ouvrir un \xE9" "cran dans la fen\xEAtre!";
    HWND owner = GetForegroundWindow();
    DWORD process = 0;
    if (owner)
        GetWindowThreadProcessId(owner, &process);
    if (process != GetCurrentProcessId())
        owner = nullptr;
    MessageBoxA(owner, text, "Erreur", MB_OK);
}

void DestroyGaugeWindow(void* window)
{
    if (window)
        DestroyWindow(static_cast<HWND>(window));
}
