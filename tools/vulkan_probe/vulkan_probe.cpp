// tovaline_vulkan_probe: tells whether this Wine prefix's Direct3D 9 can draw over Vulkan, as
// DXVK needs: Wine's vulkan-1.dll, a Vulkan instance, at least one physical device, then
// Direct3D 9's adapter and a device on a small hidden window. The Vulkan part is asked first
// and directly, because DXVK ends the whole process when it finds no Vulkan (its error is thrown
// out of Direct3DCreate9), and then nothing could be said. Prints what it found, one line each.
// Limits: asks Vulkan for no version or feature; DXVK may still refuse a device too old for it,
// which the device creation then shows.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char Usage[] =
    "usage: tovaline_vulkan_probe [--want-native-d3d9]\n"
    "\n"
    "Checks that Wine's Vulkan (vulkan-1.dll) makes an instance and lists a device, then makes\n"
    "a Direct3D 9 device on a hidden window, and prints the Vulkan devices, the Direct3D\n"
    "adapter and which d3d9.dll served it. With --want-native-d3d9, a d3d9.dll of Wine's own\n"
    "(wined3d) is a failure: the prefix was meant to have another one, such as DXVK's.\n"
    "Exit code 0 when all went through; 10 no vulkan-1.dll, 11 no Vulkan instance (no Vulkan\n"
    "loader on the Linux side), 12 no Vulkan device (no Vulkan driver), 13 no Direct3D 9,\n"
    "14 no Direct3D 9 device, 15 Wine's own d3d9.dll with --want-native-d3d9, 2 bad arguments.\n"
    "The last line is \"probe: passed\" when all went through, so that a caller can tell, when\n"
    "Wine's loader ends by a signal after the program has ended (SIGKILL from Wine's server\n"
    "for a process slow to go, as on a busy machine).\n";

// The few Vulkan declarations needed, from the Vulkan API's published layout.
using VkInstance = struct VkInstanceT*;
using VkPhysicalDevice = struct VkPhysicalDeviceT*;
struct VkInstanceCreateInfo {
    int sType; // VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO = 1
    const void* pNext;
    uint32_t flags;
    const void* pApplicationInfo;
    uint32_t enabledLayerCount;
    const char* const* ppEnabledLayerNames;
    uint32_t enabledExtensionCount;
    const char* const* ppEnabledExtensionNames;
};
// VkPhysicalDeviceProperties: apiVersion, driverVersion, vendorID, deviceID, deviceType, then
// deviceName[256]; the rest (limits, sparse properties) is only room here.
struct VkPhysicalDevicePropertiesHead {
    uint32_t apiVersion;
    uint32_t driverVersion;
    uint32_t vendorId;
    uint32_t deviceId;
    int deviceType;
    char deviceName[256];
    alignas(8) unsigned char rest[2048];
};
using CreateInstanceProc = int(WINAPI*)(const VkInstanceCreateInfo*, const void*, VkInstance*);
using DestroyInstanceProc = void(WINAPI*)(VkInstance, const void*);
using EnumerateDevicesProc = int(WINAPI*)(VkInstance, uint32_t*, VkPhysicalDevice*);
using DevicePropertiesProc = void(WINAPI*)(VkPhysicalDevice, VkPhysicalDevicePropertiesHead*);

int Say(int code, const char* message)
{
    std::printf("%s\n", message);
    std::fflush(stdout);
    return code;
}

int AskVulkan()
{
    HMODULE vulkan = LoadLibraryA("vulkan-1.dll");
    if (!vulkan)
        return Say(10, "vulkan: no vulkan-1.dll in this Wine");
    auto create = reinterpret_cast<CreateInstanceProc>(reinterpret_cast<void*>(GetProcAddress(vulkan, "vkCreateInstance")));
    auto destroy = reinterpret_cast<DestroyInstanceProc>(reinterpret_cast<void*>(GetProcAddress(vulkan, "vkDestroyInstance")));
    auto enumerate =
        reinterpret_cast<EnumerateDevicesProc>(reinterpret_cast<void*>(GetProcAddress(vulkan, "vkEnumeratePhysicalDevices")));
    auto properties = reinterpret_cast<DevicePropertiesProc>(
        reinterpret_cast<void*>(GetProcAddress(vulkan, "vkGetPhysicalDeviceProperties")));
    if (!create || !destroy || !enumerate || !properties)
        return Say(10, "vulkan: vulkan-1.dll lacks the core functions");
    VkInstanceCreateInfo info = {};
    info.sType = 1;
    VkInstance instance = nullptr;
    int result = create(&info, nullptr, &instance);
    if (result != 0) {
        std::printf("vulkan: no instance (VkResult %d): no Vulkan driver or loader for this architecture\n", result);
        return 11;
    }
    VkPhysicalDevice devices[8] = {};
    uint32_t count = 8;
    result = enumerate(instance, &count, devices);
    if ((result != 0 && result != 5 /* VK_INCOMPLETE */) || count == 0) {
        destroy(instance, nullptr);
        std::printf("vulkan: no device (VkResult %d, %u devices): no Vulkan driver for this architecture\n", result,
                    unsigned(count));
        return 12;
    }
    for (uint32_t i = 0; i < count; i++) {
        static VkPhysicalDevicePropertiesHead props;
        std::memset(&props, 0, sizeof props);
        properties(devices[i], &props);
        props.deviceName[255] = 0;
        std::printf("vulkan: device %u: %s, Vulkan %u.%u.%u\n", unsigned(i), props.deviceName,
                    unsigned(props.apiVersion >> 22), unsigned((props.apiVersion >> 12) & 0x3ff),
                    unsigned(props.apiVersion & 0xfff));
    }
    destroy(instance, nullptr);
    return 0;
}

// Wine's own DLLs carry this text where a PE file has its DOS stub.
bool IsWineBuiltin(HMODULE module)
{
    return module && std::memcmp(reinterpret_cast<const char*>(module) + 0x40, "Wine builtin DLL", 16) == 0;
}

int AskDirect3D(bool wantNative)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    HMODULE module = GetModuleHandleA("d3d9.dll");
    char path[MAX_PATH] = "?";
    if (module)
        GetModuleFileNameA(module, path, sizeof path);
    bool builtin = IsWineBuiltin(module);
    std::printf("d3d9: %s (%s)\n", path, builtin ? "Wine's own, wined3d" : "not Wine's own");
    if (!d3d)
        return Say(13, "d3d9: Direct3DCreate9 failed");
    D3DADAPTER_IDENTIFIER9 id = {};
    if (d3d->GetAdapterCount() == 0 || FAILED(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id))) {
        d3d->Release();
        return Say(13, "d3d9: no adapter");
    }
    std::printf("d3d9: adapter: %s\n", id.Description);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TovalineVulkanProbe";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("TovalineVulkanProbe", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    D3DPRESENT_PARAMETERS present = {};
    present.Windowed = TRUE;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.BackBufferFormat = D3DFMT_UNKNOWN;
    present.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    HRESULT made = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present, &device);
    if (device)
        device->Release();
    d3d->Release();
    if (window)
        DestroyWindow(window);
    if (FAILED(made)) {
        std::printf("d3d9: CreateDevice failed (0x%08lx)\n", static_cast<unsigned long>(made));
        return 14;
    }
    std::printf("d3d9: device made\n");
    if (wantNative && builtin)
        return Say(15, "d3d9: Wine's own d3d9.dll served, not the prefix's own");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool wantNative = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--want-native-d3d9") == 0) {
            wantNative = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tovaline_vulkan_probe: unknown argument %s\n\n%s", argv[i], Usage);
            return 2;
        }
    }
    int found = AskVulkan();
    if (found == 0)
        found = AskDirect3D(wantNative);
    if (found == 0)
        std::printf("probe: passed\n");
    std::fflush(stdout);
    return found;
}
