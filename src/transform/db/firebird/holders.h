#pragma once

#include <firebird/Interface.h>

#include <utility>

// Owning holders for interfaces of the client library. A holder ends what it
// holds politely (rolls back, closes, frees, detaches) and, when that fails,
// releases the interface; it never throws.

namespace obroty::firebird {

void Finish(Firebird::IProvider* provider) noexcept;
void Finish(Firebird::IAttachment* attachment) noexcept;    // detach
void Finish(Firebird::IService* service) noexcept;          // detach
void Finish(Firebird::ITransaction* transaction) noexcept;  // roll back
void Finish(Firebird::IStatement* statement) noexcept;      // free
void Finish(Firebird::IResultSet* cursor) noexcept;         // close
void Finish(Firebird::IRequest* request) noexcept;          // unwind, free
void Finish(Firebird::IBlob* blob) noexcept;                // close
void Finish(Firebird::IMessageMetadata* metadata) noexcept;
void Finish(Firebird::IMetadataBuilder* builder) noexcept;
void Finish(Firebird::IXpbBuilder* builder) noexcept;

template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* held) : held_(held) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.held_, nullptr));
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return held_; }
    T* operator->() const { return held_; }
    explicit operator bool() const { return held_ != nullptr; }

    void reset(T* held = nullptr) noexcept {
        T* old = std::exchange(held_, held);
        if (old != nullptr) {
            Finish(old);
        }
    }

    // The interface has released itself: a successful commit, rollback,
    // close, free or detach does that.
    void consumed() noexcept { held_ = nullptr; }

private:
    T* held_ = nullptr;
};

}  // namespace obroty::firebird
