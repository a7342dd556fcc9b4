// Reference-counted root object, checked casts and the library's exceptions.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace ko {

// The exception every inner layer raises (through logError, so the text is also logged). path: the file
// the text names, when it names one (logFileError), so that a window can show that name as the system
// spells it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, std::string path = {})
        : std::runtime_error(message), path_(std::move(path))
    {
    }
    std::string message() const { return what(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A value that cannot be converted (an invalid date, a number out of range).
class ConvertError : public Exception {
public:
    using Exception::Exception;
};

// An arithmetic fault (overflow, zero divide, invalid operation) of the formula engine.
class FloatError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// logError for a text that names the file path (given again among the arguments).
[[noreturn]] void logFileError(const std::string& path, const char* format, ...) __attribute__((format(printf, 2, 3)));

class TBase {
public:
    TBase() = default;
    TBase(const TBase&) : count_(1) {}
    TBase& operator=(const TBase&) { return *this; }
    virtual ~TBase() = default;

    virtual TBase* clone() const { return nullptr; }
    virtual int addRef() { return count_.fetch_add(1) + 1; }
    virtual int release()
    {
        int left = count_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    std::string className() const;

    template <class T> bool is() const { return dynamic_cast<const T*>(this) != nullptr; }

    template <class T> T* as()
    {
        if (T* p = dynamic_cast<T*>(this))
            return p;
        logError("TBase::as() -> %s", className().c_str());
    }
    template <class T> const T* as() const { return const_cast<TBase*>(this)->as<T>(); }

private:
    std::atomic<int> count_{1};
};

// Holds one reference of a TBase and releases it on every path.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref& o) : p_(o.p_)
    {
        if (p_)
            p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }

    // takes a further reference on an object someone else holds
    static Ref share(T* p)
    {
        if (p)
            p->addRef();
        return Ref(p);
    }

    void reset(T* adopted = nullptr)
    {
        T* old = std::exchange(p_, adopted);
        if (old)
            old->release();
    }
    T* detach() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace ko
