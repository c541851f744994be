// What a test says to the fault-injecting d3d9.dll (tools/d3d9_proxy) and what it counts, in a
// named file mapping that the test makes and holds. The mapping's name reaches the DLL through
// the environment variable named below, which the program under test inherits from the test;
// without it the DLL only forwards. The program itself knows nothing of either.
// Windows loads a d3d9.dll from the program's folder by itself. Wine does so only when the
// program starts with d3d9=n,b in WINEDLLOVERRIDES, and it takes that from the Unix environment
// the Wine process was started with: a Windows parent's SetEnvironmentVariable does not reach a
// child's DLL choices. Start the process that starts the program (the test, the soak driver)
// with it; scripts/wine-env keeps a caller's WINEDLLOVERRIDES.
// A fault is asked for by filling in its fields and then raising `request` by one; the DLL
// takes each request once, at the next presentation of the device made last, and answers that
// presentation with D3DERR_DEVICELOST. All fields are 32-bit and read and written whole.
#pragma once

#include <windows.h>

constexpr char D3d9FaultsVariable[] = "TOVALINE_D3D9_FAULTS";

enum D3d9FaultKind : LONG {
    // TestCooperativeLevel answers D3DERR_DEVICELOST `lostAnswers` times, then
    // D3DERR_DEVICENOTRESET; Reset is refused (D3DERR_DEVICELOST) `resetRefusals` times, then
    // goes through to the real device.
    D3d9LostThenReset = 1,
    // The device never comes back, as after a driver reset: TestCooperativeLevel and Reset
    // answer D3DERR_DRIVERINTERNALERROR from then on. Only a new device draws again.
    D3d9GoneForGood = 2,
};

struct D3d9FaultControl {
    // Written by the test.
    volatile LONG request;
    volatile LONG kind;
    volatile LONG lostAnswers;
    volatile LONG resetRefusals;
    // Written by the DLL.
    volatile LONG taken;     // the last request taken
    volatile LONG recovered; // the last request after which a frame was presented again
    volatile LONG d3dMade;   // IDirect3D9 objects
    volatile LONG d3dReleased;
    volatile LONG devicesMade;
    volatile LONG devicesReleased;
    volatile LONG texturesMade;
    volatile LONG texturesReleased;
    volatile LONG presents;      // presentations that went through
    volatile LONG lostPresents;  // presentations answered D3DERR_DEVICELOST
    volatile LONG resets;        // resets that went through
    volatile LONG refusedResets; // resets answered with a failure
    // Added after the rest, so that a block laid out without them still works.
    volatile LONG createRefusals; // written by the test: the next so many CreateDevice calls
                                  // fail (D3DERR_NOTAVAILABLE); counted down by the DLL
    volatile LONG createAttempts; // CreateDevice calls, refused or not
    volatile LONG newDevicesGone; // written by the test: while not 0, every device made is gone
                                  // for good from the start, as D3d9GoneForGood leaves one: its
                                  // first presentation answers D3DERR_DEVICELOST (a storm of
                                  // devices that fail at once, for as long as the test keeps it)
    volatile LONG firstRefusalTick; // GetTickCount at the first reset refused after the last
                                    // request was taken
    volatile LONG lastCreateTick;   // GetTickCount at the last CreateDevice call
    volatile LONG lostAfterReset; // written by the test: while not 0, the presentation of that
                                  // number after each reset that went through (1: the first)
                                  // answers D3DERR_DEVICELOST, and TestCooperativeLevel then
                                  // D3DERR_DEVICENOTRESET: the reset goes through again and the
                                  // device is lost again soon after (a driver stuck in a reset
                                  // loop, for as long as the test keeps it)
    volatile LONG resetsLost; // written by the test: while not 0, every Reset of a device that
                              // waits for one answers D3DERR_DEVICELOST, and
                              // TestCooperativeLevel then answers D3DERR_DEVICELOST once before
                              // D3DERR_DEVICENOTRESET again: a device lost again during each of
                              // its resets, as Direct3D's documentation describes it
    volatile LONG shortestResetGapMs; // the shortest time between two Reset calls of one
                                      // process, refused or not (the test writes a large value
                                      // before it starts the program)
    volatile LONG shortestD3dGapMs;   // the same between two Direct3DCreate9 calls, with which
                                      // the gauge begins each attempt at a device (timed at
                                      // the call: Wine may take a large part of a second to
                                      // set up the first Direct3D object)
    volatile LONG lostAtFirstFrameMs; // written by the test: for this many milliseconds from
                                      // the next request taken, the first presentation after
                                      // each reset that went through and of each new device
                                      // answers D3DERR_DEVICELOST, and TestCooperativeLevel
                                      // then D3DERR_DEVICENOTRESET: a device that never shows a
                                      // frame again, however often it is reset or made anew.
                                      // The DLL ends the storm itself and then writes 0 here.
    volatile LONG stormEndTick;       // GetTickCount when the DLL ended that storm
    volatile LONG stormEndPresents;   // `presents` when it ended it: the frame that finds the
                                      // storm over is shown right after, maybe before the test
                                      // has seen the storm end
    volatile LONG shortestAttemptGapMs; // the shortest time between two attempts of any kind
                                        // (a Reset or a Direct3DCreate9 call)
    // Every answer given to a Reset or CreateDevice call, and every failure the system's device
    // answered (Reset, Present, TestCooperativeLevel), in order: the last D3d9AnswerSlots are
    // kept, entry n at answers[n % D3d9AnswerSlots]; `answersLogged` counts all of them.
    volatile LONG answersLogged;
    struct {
        volatile LONG tick;   // GetTickCount
        volatile LONG call;   // a D3d9Call
        volatile LONG device; // which device: devicesMade when it was made (0: none)
        volatile LONG result; // the HRESULT
    } answers[64];
};

constexpr LONG D3d9AnswerSlots = 64;

enum D3d9Call : LONG {
    D3d9CallReset = 1,       // what the DLL answered the program's Reset (its own, or the system's)
    D3d9CallSystemReset,     // what the system's Reset answered (the DLL passed the call on)
    D3d9CallSystemPresent,   // a failure of the system's Present
    D3d9CallSystemCheck,     // a failure of the system's TestCooperativeLevel
    D3d9CallCreateDevice,    // what the DLL answered the program's CreateDevice
};
