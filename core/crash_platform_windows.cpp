#include "core/crash_platform.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>

namespace CrashPlatform
{
int physicalMemoryMegabytes()
{
    return juce::SystemStats::getMemorySizeInMegabytes();
}

juce::String userLanguageCode()
{
    const auto code = juce::SystemStats::getUserLanguage();
    return code.isNotEmpty() ? code : juce::String ("en");
}

namespace
{
// Long enough for any path the folder calls take (UTF-16 units).
constexpr size_t longestPath = 32768;

// The file calls of kernel32 turn a path into the system's own form on the
// process heap, which the failure may have left locked; the native calls take
// that form directly, built here in fixed storage.
struct NativePath
{
    WCHAR text[longestPath];
    size_t length = 0;

    // "\??\C:\..." for a drive path, "\??\UNC\server\..." for a network one.
    bool setFolder (const char* folderUtf8) noexcept
    {
        static constexpr WCHAR prefix[] = L"\\??\\";
        length = 0;
        appendWide (prefix, 4);

        const auto utf8Length = (int) std::strlen (folderUtf8);
        const char* source = folderUtf8;
        int sourceLength = utf8Length;

        if (utf8Length >= 2 && (folderUtf8[0] == '\\' || folderUtf8[0] == '/')
            && (folderUtf8[1] == '\\' || folderUtf8[1] == '/'))
        {
            appendWide (L"UNC\\", 4);
            source += 2;
            sourceLength -= 2;
        }

        const auto room = (int) (longestPath - length - 1);
        const auto converted
            = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, source, sourceLength, text + length, room);

        if (sourceLength > 0 && converted <= 0)
            return false;

        for (int i = 0; i < converted; ++i)
            if (text[length + (size_t) i] == L'/')
                text[length + (size_t) i] = L'\\';

        length += (size_t) converted;

        while (length > 4 && text[length - 1] == L'\\')
            --length;

        text[length] = 0;
        return true;
    }

    bool appendWide (const WCHAR* more, size_t count) noexcept
    {
        if (length + count + 1 > longestPath)
            return false;

        std::memcpy (text + length, more, count * sizeof (WCHAR));
        length += count;
        text[length] = 0;
        return true;
    }

    bool appendAscii (const char* more) noexcept
    {
        for (; *more != 0; ++more)
        {
            const WCHAR c = (WCHAR) (unsigned char) *more;

            if (!appendWide (&c, 1))
                return false;
        }

        return true;
    }

    UNICODE_STRING asUnicodeString (size_t count) noexcept
    {
        UNICODE_STRING s;
        s.Buffer = text;
        s.Length = (USHORT) (count * sizeof (WCHAR));
        s.MaximumLength = s.Length;
        return s;
    }
};

HANDLE openNative (NativePath& path, size_t count, ACCESS_MASK access, ULONG disposition, ULONG options) noexcept
{
    auto name = path.asUnicodeString (count);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes (&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status {};
    HANDLE handle = nullptr;

    if (NtCreateFile (&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)
        < 0)
        return nullptr;

    return handle;
}

void createFolders (NativePath& folder) noexcept
{
    // Each parent in turn after "\??\", then the folder itself; the drive and
    // existing folders fail or open harmlessly.
    for (size_t i = 5; i <= folder.length; ++i)
    {
        if (i < folder.length && folder.text[i] != L'\\')
            continue;

        if (auto handle = openNative (folder, i, FILE_LIST_DIRECTORY, FILE_OPEN_IF, FILE_DIRECTORY_FILE))
            NtClose (handle);
    }
}

bool writeAll (HANDLE file, const char* bytes, size_t size) noexcept
{
    while (size > 0)
    {
        const auto piece = (DWORD) juce::jmin (size, (size_t) 1 << 20);
        DWORD written = 0;

        if (!WriteFile (file, bytes, piece, &written, nullptr) || written == 0)
            return false;

        bytes += written;
        size -= written;
    }

    return true;
}

// The rename request: the fixed part, then the target's name.
struct RenameRequest
{
    FILE_RENAME_INFORMATION header;
    WCHAR rest[longestPath];
};

NativePath targetPath, temporaryPath;
RenameRequest renameRequest;
} // namespace

bool writeWholeFile (const char* folder, const char* fileName, const char* bytes, size_t size) noexcept
{
    // Static: the paths are too long for a failing thread's stack, and one
    // crash is handled at a time.
    auto& target = targetPath;
    auto& temporary = temporaryPath;

    if (!target.setFolder (folder))
        return false;

    createFolders (target);

    if (!target.appendWide (L"\\", 1) || !target.appendAscii (fileName))
        return false;

    temporary = target;

    if (!temporary.appendAscii (".partial"))
        return false;

    auto file
        = openNative (temporary, temporary.length, GENERIC_WRITE | DELETE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE);

    if (file == nullptr)
        return false;

    bool done = writeAll (file, bytes, size);

    if (done)
    {
        // Replaces a log of the same name whole.
        auto& request = renameRequest;
        std::memset (&request.header, 0, sizeof (request.header));
        request.header.ReplaceIfExists = TRUE;
        request.header.FileNameLength = (ULONG) (target.length * sizeof (WCHAR));
        std::memcpy (request.header.FileName, target.text, target.length * sizeof (WCHAR));
        IO_STATUS_BLOCK status {};
        done = NtSetInformationFile (
                   file, &status, &request,
                   (ULONG) (offsetof (FILE_RENAME_INFORMATION, FileName) + request.header.FileNameLength),
                   FileRenameInformation)
            >= 0;
    }

    if (!done)
    {
        FILE_DISPOSITION_INFO removal { TRUE };
        IO_STATUS_BLOCK status {};
        NtSetInformationFile (file, &status, &removal, sizeof (removal), FileDispositionInformation);
    }

    NtClose (file);
    return done;
}

namespace
{
// How long the logger may take before the watchdog ends the process anyway.
constexpr DWORD watchdogMilliseconds = 3000;

// Set by any thread that installs the logger, read by the failing one.
std::atomic<void (*) (void*)> crashLogger { nullptr };

// The thread that runs the filter, 0 while none does.
std::atomic<DWORD> handlingThread { 0 };
std::atomic<DWORD> failureCode { 0 };

// A thread that sleeps until the filter starts, then gives it a few seconds.
// Made when the logger is installed, so that a crash needs nothing new.
class Watchdog
{
public:
    Watchdog()
    {
        start = CreateEventW (nullptr, TRUE, FALSE, nullptr);

        if (start != nullptr)
            thread = CreateThread (nullptr, 64 * 1024, run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    }

    ~Watchdog()
    {
        // Waiting here for the thread to end would wait for the loader's lock,
        // which the module's unloading holds; so the thread ends in a call that
        // never returns into this module's code, whenever it gets to run.
        if (thread != nullptr)
        {
            QueueUserAPC (reinterpret_cast<PAPCFUNC> (reinterpret_cast<void*> (&ExitThread)), thread, 0);
            CloseHandle (thread);
        }
    }

    void startCounting() noexcept
    {
        if (start != nullptr)
            SetEvent (start);
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    HANDLE start = nullptr, thread = nullptr;

    static DWORD WINAPI run (void* self)
    {
        auto& watchdog = *static_cast<Watchdog*> (self);

        // Alertable, so the module's unloading can end the thread.
        while (WaitForSingleObjectEx (watchdog.start, INFINITE, TRUE) != WAIT_OBJECT_0)
        {
        }

        Sleep (watchdogMilliseconds);
        TerminateProcess (GetCurrentProcess(), failureCode.load());
        return 0;
    }
};

std::atomic<Watchdog*> watchdog { nullptr };

LONG WINAPI handleFailure (EXCEPTION_POINTERS* failure)
{
    const auto code = failure != nullptr && failure->ExceptionRecord != nullptr
        ? failure->ExceptionRecord->ExceptionCode
        : (DWORD) EXCEPTION_NONCONTINUABLE_EXCEPTION;
    const auto self = GetCurrentThreadId();
    DWORD none = 0;

    if (!handlingThread.compare_exchange_strong (none, self))
    {
        // A failure inside the filter itself ends the process at once.
        if (none == self)
            TerminateProcess (GetCurrentProcess(), code);

        // Another thread failed while the first one writes its log: it waits
        // for that one to end the process (the watchdog bounds the wait).
        for (;;)
            Sleep (INFINITE);
    }

    failureCode = code;

    if (auto* w = watchdog.load())
        w->startCounting();

    if (auto* logger = crashLogger.load())
        logger (failure);

    // The exception's own code is the process's exit code, as without us.
    TerminateProcess (GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

void takeOverCrashes (void (*logger) (void*))
{
    static Watchdog theWatchdog;
    watchdog = &theWatchdog;
    crashLogger = logger;
    SetUnhandledExceptionFilter (handleFailure);
}

struct PreviousCrashHandlers::Saved
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER installed = nullptr;
};

PreviousCrashHandlers::PreviousCrashHandlers (void (*install)()) : saved (std::make_unique<Saved>())
{
    // The filter can only be read by replacing it.
    saved->previous = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (saved->previous);
    install();
    saved->installed = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (saved->installed);
}

PreviousCrashHandlers::~PreviousCrashHandlers()
{
    const auto current = SetUnhandledExceptionFilter (saved->previous);

    if (current != saved->installed)
        SetUnhandledExceptionFilter (current);
}
} // namespace CrashPlatform
