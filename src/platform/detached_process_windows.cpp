/*
 * Starts child processes through CreateProcessW so that they inherit no handles but the standard
 * ones chosen for them. Both ways that platformStarter hands out end in create, which gathers the
 * handles, has inheritOnly wrap them in an attribute list, and passes that list with the startup
 * information. The array of handles and the list must both live until CreateProcessW returns.
 */
#ifdef _WIN32

#include <windows.h>

#include <memory>
#include <string>

#include "platform/detached_process.h"
#include "platform/windows_error.h"

namespace launcher {

namespace {

struct AttributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
        DeleteProcThreadAttributeList(list);
        HeapFree(GetProcessHeap(), 0, list);
    }
};
using AttributeList =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// An attribute list that lets the child inherit exactly the given handles.
AttributeList inheritOnly(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    // Called without a list, this only stores the number of bytes needed in size; its failure is
    // expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (raw == nullptr) return nullptr;
    if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
        // Not yet initialized, so it is freed by hand: the deleter would also call
        // DeleteProcThreadAttributeList on it.
        HeapFree(GetProcessHeap(), 0, raw);
        return nullptr;
    }
    AttributeList list(raw);
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
        return nullptr;
    }
    return list;
}

Status create(const Command& cmd, DWORD flags, HANDLE in, HANDLE out, HANDLE err) {
    std::wstring app = widen(cmd.path);
    std::wstring line = widen(windowsCommandLine(cmd.argv));

    HANDLE inherited[3];
    std::size_t count = 0;
    // Missing handles and repeats stay out of the list. With plainWay's null input and the same
    // null file for output and error, count ends at 1.
    for (HANDLE h : {in, out, err}) {
        bool seen = false;
        for (std::size_t i = 0; i < count; ++i) seen = seen || inherited[i] == h;
        if (h != nullptr && h != INVALID_HANDLE_VALUE && !seen) inherited[count++] = h;
    }
    AttributeList attributes = inheritOnly(inherited, count);
    if (!attributes) return windowsError("CreateProcess " + cmd.path);

    STARTUPINFOEXW si{};
    // The size of the extended structure, which EXTENDED_STARTUPINFO_PRESENT below announces;
    // otherwise the list is not read.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = attributes.get();

    PROCESS_INFORMATION pi{};
    DWORD allFlags = flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    // Inheritance must be TRUE even with a handle list, which only narrows it. The command line is
    // passed as a writable buffer because CreateProcessW may change it in place.
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, allFlags, nullptr,
                        nullptr, &si.StartupInfo, &pi)) {
        return windowsError("CreateProcess " + cmd.path);
    }
    // The launcher keeps no handle of the child.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return Status::Ok();
}

Status windowsWay(const Command& cmd) {
    return create(cmd, cmd.creationFlags, cmd.stdIn, cmd.stdOut, cmd.stdErr);
}

Status plainWay(const Command& cmd, NativeFile nullFile) {
    return create(cmd, 0, nullptr, nullFile, nullFile);
}

}  // namespace

ProcessStarter platformStarter() {
    return ProcessStarter{windowsWay, plainWay};
}

}  // namespace launcher

#endif
