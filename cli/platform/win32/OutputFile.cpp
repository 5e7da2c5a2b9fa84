// SPDX-License-Identifier: MIT
// Outputs on Windows: a hidden file beside the target, named
// ".ombrel-render.HOST.PID.XXXXXX" so that a later render can tell whether
// the process that made it still runs. The system deletes it when its
// handle closes, however the process ends: nothing is left behind even by
// a kill. Complete, it gets the target's name as a second link (a hard
// link, on NTFS); where the file system has none (FAT), it is copied into
// a named temporary file that is moved into place, and should that one be
// left by a kill, the next render into the folder removes it.

#include "cli/platform/OutputFile.h"

#include "cli/platform/win32/SystemText.h"
#include "platform/win32/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace ombrel::cli::system {

namespace {

constexpr char kTempPrefix[] = ".ombrel-render.";

std::string writeReason(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "cannot write: the disk is full";
    case ERROR_FILE_TOO_LARGE: return "cannot write: the file is too large";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "cannot write: the reader has gone";
    default: return "cannot write: " + systemMessage(error);
    }
}

std::string createReason(DWORD error) { return "cannot create the file: " + systemMessage(error); }

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    std::string host = GetComputerNameW(name, &size) && size > 0 ? platform::narrow(name) : "localhost";
    for (char& c : host) {
        if (c == '/' || c == '\\' || c == '.') {
            c = '_';
        }
    }
    return host;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// A new hidden file in the folder under a temporary name, deleted when its
// handle closes if `deleteOnClose`; null with the system's error code.
HANDLE createNamed(const std::string& folder, bool deleteOnClose, std::string& path, DWORD& error) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    const std::string stem = kTempPrefix + hostName() + "." + std::to_string(GetCurrentProcessId()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        const std::string candidate = joined(folder, name);
        const DWORD flags = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                            (deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
        const HANDLE file = CreateFileW(platform::widen(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        flags, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            path = candidate;
            return file;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return nullptr;
        }
    }
    return nullptr;
}

// Writes all of it at `offset` (or, for a stream, where it stands: offset
// -1). False with the system's error code.
bool writeAll(HANDLE file, const uint8_t* data, size_t size, int64_t offset, DWORD& error) {
    size_t done = 0;
    while (done < size) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, DWORD{1} << 30));
        OVERLAPPED at{};
        if (offset >= 0) {
            const uint64_t position = static_cast<uint64_t>(offset) + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
        }
        DWORD n = 0;
        if (!WriteFile(file, data + done, part, &n, offset >= 0 ? &at : nullptr)) {
            error = GetLastError();
            return false;
        }
        if (n == 0) {
            error = ERROR_DISK_FULL;
            return false;
        }
        done += n;
    }
    return true;
}

// The file's name is a temporary one of a process of this machine that no
// longer runs (or no longer is the one that made it, whose number a newer
// process has taken).
bool leftByTheDead(const std::string& path, const std::string& name, const std::string& prefix) {
    // PREFIX HOST . PID . XXXXXX
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6 ||
        rest.find_first_not_of("0123456789") != dot) {
        return false;
    }
    const unsigned long pid = std::strtoul(rest.substr(0, dot).c_str(), nullptr, 10);
    if (pid == 0 || pid == GetCurrentProcessId()) {
        return false;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // No such process; one that cannot be looked at runs.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    DWORD exitCode = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    bool dead = GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE;
    WIN32_FILE_ATTRIBUTE_DATA file{};
    if (!dead && GetProcessTimes(process, &created, &exited, &kernel, &user) &&
        GetFileAttributesExW(platform::widen(path).c_str(), GetFileExInfoStandard, &file)) {
        dead = CompareFileTime(&created, &file.ftCreationTime) > 0;
    }
    CloseHandle(process);
    return dead;
}

} // namespace

std::string temporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    std::string path = n > 0 && n <= MAX_PATH ? platform::narrow(folder) : std::string(".");
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

void removeStaleTemporaries(const std::string& folder) {
    // Once a folder a run: many songs rendered into one folder look once.
    static std::mutex looking;
    static std::set<std::string> looked;
    {
        const std::lock_guard<std::mutex> lock(looking);
        if (!looked.insert(folder).second) {
            return;
        }
    }
    const std::string prefix = kTempPrefix + hostName() + ".";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(platform::widen(joined(folder, prefix + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = platform::narrow(found.cFileName);
        const std::string path = joined(folder, name);
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            name.compare(0, prefix.size(), prefix) == 0 && leftByTheDead(path, name, prefix)) {
            DeleteFileW(platform::widen(path).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool OutputFile::create(const std::string& folder, std::string& reason, Naming naming) {
    discard();
    folder_ = folder.empty() ? std::string(".") : folder;
    removeStaleTemporaries(folder_);
    DWORD error = 0;
    deleteOnClose_ = naming == Naming::Unnamed;
    handle_ = createNamed(folder_, deleteOnClose_, tempPath_, error);
    if (handle_ == nullptr) {
        tempPath_.clear();
        reason = createReason(error);
        return false;
    }
    buffer_.reserve(kBufferBytes);
    bufferAt_ = 0;
    size_ = 0;
    return true;
}

bool OutputFile::isOpen() const { return handle_ != nullptr; }

bool OutputFile::writeRaw(const uint8_t* data, size_t size, uint64_t offset) {
    DWORD error = 0;
    if (!writeAll(handle_, data, size, static_cast<int64_t>(offset), error)) {
        fail(writeReason(error));
        return false;
    }
    return true;
}

size_t OutputFile::readRaw(uint64_t offset, void* data, size_t size, std::string& error) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, DWORD{1} << 30));
        if (!ReadFile(handle_, static_cast<uint8_t*>(data) + done, part, &n, &at)) {
            error = systemMessage(GetLastError());
            break;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

bool OutputFile::linkInPlace(const std::string& target, bool replace, std::string& reason) {
    const std::string exists = "the file exists (--force replaces it)";
    // Seen as any file once in place (a link shares the attributes).
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic);
    std::wstring from = platform::widen(tempPath_);
    std::string linked; // a second name that stays when the handle closes
    if (deleteOnClose_) {
        // A link never replaces a file that appeared meanwhile; to replace
        // one, a link under a free temporary name moves over it.
        DWORD error = 0;
        std::string name = target;
        if (replace) {
            const HANDLE probe = createNamed(folder_, true, name, error);
            if (probe == nullptr) {
                reason = createReason(error);
                return false;
            }
            CloseHandle(probe); // deleted: its name is free again
        }
        if (CreateHardLinkW(platform::widen(name).c_str(), from.c_str(), nullptr)) {
            if (!replace) {
                return true;
            }
            linked = name;
        } else {
            error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
                reason = exists;
                return false;
            }
            if (!copyToNamed(linked, reason)) {
                return false;
            }
        }
        from = platform::widen(linked);
    }
    CloseHandle(handle_);
    handle_ = nullptr;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(from.c_str(), platform::widen(target).c_str(), flags)) {
        const DWORD error = GetLastError();
        reason = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? exists : createReason(error);
        if (!linked.empty()) {
            DeleteFileW(from.c_str());
        }
        return false;
    }
    if (linked.empty()) {
        tempPath_.clear();
    }
    return true;
}

bool OutputFile::copyToNamed(std::string& path, std::string& reason) {
    DWORD error = 0;
    const HANDLE copy = createNamed(folder_, false, path, error);
    if (copy == nullptr) {
        reason = createReason(error);
        return false;
    }
    std::vector<uint8_t> chunk(kBufferBytes);
    bool ok = true;
    for (uint64_t at = 0; ok && at < size_;) {
        const size_t n = readAt(at, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), size_ - at)));
        ok = n > 0 && writeAll(copy, chunk.data(), n, static_cast<int64_t>(at), error);
        at += n;
    }
    ok = ok && FlushFileBuffers(copy);
    if (!ok) {
        reason = writeReason(error != 0 ? error : GetLastError());
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(copy, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(copy);
    if (!ok) {
        DeleteFileW(platform::widen(path).c_str());
    }
    return ok;
}

bool OutputFile::commit(const std::string& target, bool replace, std::string& reason) {
    if (handle_ == nullptr) {
        reason = "cannot write: the file was not created";
        return false;
    }
    bool ok = flush();
    if (ok && !FlushFileBuffers(handle_)) {
        fail(writeReason(GetLastError()));
        ok = false;
    }
    if (!ok) {
        reason = failure();
    } else {
        ok = linkInPlace(target, replace, reason);
    }
    discard();
    return ok;
}

void OutputFile::discard() {
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    if (!tempPath_.empty() && !deleteOnClose_) {
        DeleteFileW(platform::widen(tempPath_).c_str());
    }
    tempPath_.clear();
    buffer_.clear();
}

void StandardOutput::sendRaw(const uint8_t* data, size_t size) {
    DWORD error = 0;
    if (!writeAll(GetStdHandle(STD_OUTPUT_HANDLE), data, size, -1, error)) {
        fail(writeReason(error));
    }
}

} // namespace ombrel::cli::system
