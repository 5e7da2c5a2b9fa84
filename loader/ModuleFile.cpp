// SPDX-License-Identifier: MIT
#include "loader/ModuleFile.h"

#include "loader/IceUnpacker.h"
#include "platform/FileReading.h"

#include <climits>
#include <cstring>
#include <new>

namespace ombrel {

namespace {

// Every image buffer carries this many zero bytes after its data, so the
// 4-byte "D.T." / "ICE!" tests and the 12-byte Pack-Ice header never read
// outside it, however short the image.
constexpr size_t kImageSlack = 16;
// The module keeps its image size in 32 bits.
constexpr size_t kLargestImage = size_t(INT32_MAX) - kImageSlack;

// The limit the options set, within what the module can hold.
size_t moduleLimit(const LoadOptions& options) {
    return options.maxModuleBytes < kLargestImage ? options.maxModuleBytes : kLargestImage;
}

LoadFailure tooLarge(size_t limit) {
    LoadFailure failure{LoadFailureKind::TooLarge, 0, 0};
    failure.limit = limit;
    return failure;
}

// Why a file could not be opened, as the loader says it.
LoadFailure openFailure(platform::FileError error) {
    LoadFailure failure{LoadFailureKind::CannotRead, 0, 0};
    switch (error) {
    case platform::FileError::Missing: failure.kind = LoadFailureKind::NoSuchFile; break;
    case platform::FileError::Folder: failure.kind = LoadFailureKind::IsAFolder; break;
    case platform::FileError::NoPermission: failure.kind = LoadFailureKind::NoPermission; break;
    case platform::FileError::Pipe:
    case platform::FileError::Socket:
    case platform::FileError::Device:
    case platform::FileError::NotRegular:
        failure.kind = LoadFailureKind::NotARegularFile;
        failure.fileType = error == platform::FileError::Pipe     ? FileType::Pipe
                           : error == platform::FileError::Socket ? FileType::Socket
                           : error == platform::FileError::Device ? FileType::Device
                                                                  : FileType::Other;
        break;
    case platform::FileError::None:
    case platform::FileError::Other: break;
    }
    return failure;
}

std::unique_ptr<uint8_t[]> allocateImage(size_t size) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size + kImageSlack]);
    if (buffer) {
        std::memset(buffer.get() + size, 0, kImageSlack);
    }
    return buffer;
}

// Reads the file into a buffer of its size + 16 bytes; `size` becomes the
// number of bytes actually read. A file larger than `limit` is refused
// before anything is allocated.
std::unique_ptr<uint8_t[]> readFileImage(const char* path, size_t& size, LoadFailure& failure,
                                         size_t limit) {
    size = 0;
    if (path == nullptr || path[0] == '\0') {
        failure = LoadFailure{LoadFailureKind::CannotRead, 0, 0};
        return nullptr;
    }
    platform::FileError error = platform::FileError::None;
    platform::FileHandle file = platform::openFileForReading(path, error);
    if (file == nullptr) {
        failure = openFailure(error);
        return nullptr;
    }
    const uint64_t fileBytes = platform::fileSize(file);
    if (fileBytes == 0) {
        platform::closeFile(file);
        failure = LoadFailure{LoadFailureKind::EmptyFile, 0, 0};
        return nullptr;
    }
    if (fileBytes > limit) {
        platform::closeFile(file);
        failure = tooLarge(limit);
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> image = allocateImage(static_cast<size_t>(fileBytes));
    if (!image) {
        platform::closeFile(file);
        failure = LoadFailure{LoadFailureKind::OutOfMemory, 0, 0};
        return nullptr;
    }
    const uint32_t got = platform::readFile(file, image.get(), static_cast<uint32_t>(fileBytes));
    platform::closeFile(file);
    if (got == 0) {
        failure = LoadFailure{LoadFailureKind::CannotRead, 0, 0};
        return nullptr;
    }
    // A short read leaves an image of what was read, with the zero slack
    // right after it.
    std::memset(image.get() + got, 0, kImageSlack);
    size = got;
    return image;
}

// Tests and loads an image in place (the module does not keep it); the
// image is within the limit already, and so are the zeros its samples may
// add.
std::unique_ptr<DigitalTrackerModule> loadImageInPlace(const uint8_t* image, size_t size,
                                                       LoadFailure& failure, size_t limit) {
    if (size < 4 || !isDigitalTrackerImage(image)) {
        failure = LoadFailure{LoadFailureKind::NotAModule, 0, 0};
        return nullptr;
    }
    auto module = std::make_unique<DigitalTrackerModule>();
    module->fileData = image;
    module->fileSize = static_cast<int32_t>(size);
    if (static_cast<uint64_t>(limit) < static_cast<uint64_t>(kMaxSampleZeroFill)) {
        module->maxSampleZeroFill = static_cast<int64_t>(limit);
    }
    const bool ok = module->load();
    module->fileData = nullptr;
    module->parser.attach(nullptr, 0);
    if (!ok) {
        failure = module->failure;
        if (failure.kind == LoadFailureKind::TooLarge) {
            failure.limit = limit; // samples declared beyond what the limit allows
        }
        return nullptr;
    }
    return module;
}

// Unpacks (when packed), tests and loads an image the caller keeps. The
// image, and the unpacked module, may be at most `limit` bytes.
std::unique_ptr<DigitalTrackerModule> loadImage(const uint8_t* image, size_t size, LoadFailure& failure,
                                                bool* packed, size_t limit) {
    if (size > limit) {
        failure = tooLarge(limit);
        return nullptr;
    }
    try {
        std::unique_ptr<uint8_t[]> unpacked;
        size_t unpackedSize = 0;
        switch (unpackIceImage(image, size, unpacked, unpackedSize, failure, limit)) {
        case IceOutcome::Failed: return nullptr;
        case IceOutcome::NotPacked: return loadImageInPlace(image, size, failure, limit);
        case IceOutcome::Unpacked: break;
        }
        if (packed) {
            *packed = true;
        }
        return loadImageInPlace(unpacked.get(), unpackedSize, failure, limit);
    } catch (const std::bad_alloc&) {
        failure = LoadFailure{LoadFailureKind::OutOfMemory, 0, 0};
        return nullptr;
    }
}

} // namespace

std::unique_ptr<DigitalTrackerModule> openModuleFile(const char* path) {
    LoadFailure failure;
    return openModuleFile(path, failure, nullptr);
}

std::unique_ptr<DigitalTrackerModule> openModuleFile(const char* path, LoadFailure& failure,
                                                     bool* packed, const LoadOptions& options) {
    failure = LoadFailure{};
    if (packed) {
        *packed = false;
    }
    size_t size = 0;
    const size_t limit = moduleLimit(options);
    std::unique_ptr<uint8_t[]> image = readFileImage(path, size, failure, limit);
    if (!image) {
        return nullptr;
    }
    return loadImage(image.get(), size, failure, packed, limit);
}

std::unique_ptr<DigitalTrackerModule> loadModuleImage(const uint8_t* image, size_t size,
                                                      LoadFailure& failure, bool* packed,
                                                      const LoadOptions& options) {
    failure = LoadFailure{};
    if (packed) {
        *packed = false;
    }
    if (size == 0) {
        failure = LoadFailure{LoadFailureKind::EmptyFile, 0, 0};
        return nullptr;
    }
    if (image == nullptr) {
        failure = LoadFailure{LoadFailureKind::CannotRead, 0, 0};
        return nullptr;
    }
    return loadImage(image, size, failure, packed, moduleLimit(options));
}

std::unique_ptr<uint8_t[]> readWholeFile(const char* path) {
    LoadFailure failure;
    size_t size = 0;
    return readFileImage(path, size, failure, moduleLimit(LoadOptions{}));
}

uint64_t fileSizeOf(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    platform::FileHandle file = platform::openFileForReading(path);
    if (file == nullptr) {
        return 0;
    }
    const uint64_t size = platform::fileSize(file);
    platform::closeFile(file);
    return size;
}

bool isDigitalTrackerImage(const uint8_t* image) {
    return image != nullptr && image[0] == 'D' && image[1] == '.' && image[2] == 'T' &&
           image[3] == '.';
}

} // namespace ombrel
