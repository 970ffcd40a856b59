// Move-only owners for platform handles, registry keys, BSTRs, COM pointers and COM initialisation.
#pragma once

#include "Std/WindowsVersion.h"

#include <utility>

#include "Std/Platform.h"

namespace Scoped {

// One owner for every handle kind; each trait names its handle type, its empty value and its close.
template <typename Traits>
class Handle {
public:
    using Type = typename Traits::Type;

    Handle() = default;
    explicit Handle(Type handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }

    Type Get() const { return handle_; }
    bool IsValid() const { return handle_ != Traits::Empty(); }
    explicit operator bool() const { return IsValid(); }

    Type Release() { return std::exchange(handle_, Traits::Empty()); }

    // Closing keeps the caller's last error: callers read it after the owner went out of scope.
    void Reset(Type handle = Traits::Empty()) {
        if (handle_ != Traits::Empty()) {
            DWORD lastError = ::GetLastError();
            Traits::Close(handle_);
            ::SetLastError(lastError);
        }
        handle_ = handle;
    }

    // For out-parameters: releases what is held and hands out the slot.
    Type* Receive() {
        Reset();
        return &handle_;
    }

private:
    Type handle_ = Traits::Empty();
};

struct FileTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};
// Process, thread, event and pipe handles: null when empty, where a file's is INVALID_HANDLE_VALUE.
struct KernelTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { ::CloseHandle(h); }
};
struct FindTraits {
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::FindClose(h); }
};
struct RegKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { ::RegCloseKey(h); }
};
struct LibraryTraits {
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { ::FreeLibrary(h); }
};
struct BstrTraits {
    using Type = BSTR;
    static Type Empty() { return nullptr; }
    static void Close(Type h) { ::SysFreeString(h); }
};

using FileHandle = Handle<FileTraits>;
using KernelHandle = Handle<KernelTraits>;
using FindHandle = Handle<FindTraits>;
using RegKey = Handle<RegKeyTraits>;
using Library = Handle<LibraryTraits>;
using Bstr = Handle<BstrTraits>;

// A COM interface pointer released in the scope that received it.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        Reset();
        ptr_ = std::exchange(other.ptr_, nullptr);
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }

    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    void Reset() {
        if (ptr_) std::exchange(ptr_, nullptr)->Release();
    }
    T** Receive() {
        Reset();
        return &ptr_;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

private:
    T* ptr_ = nullptr;
};

// CoInitialize for the owner's lifetime; uninitialises only when its own initialisation succeeded.
class ComInitializer {
public:
    ComInitializer() : hr_(::CoInitialize(nullptr)) {}
    ~ComInitializer() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;

private:
    HRESULT hr_;
};

class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* Receive() {
        ::VariantClear(&value_);
        return &value_;
    }
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

}  // namespace Scoped
