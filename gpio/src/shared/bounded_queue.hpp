#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace gpio {

// Values handed from threads that must never wait (a tone's) to one thread
// that takes them, in the order they were claimed: no lock, and no
// allocation after construction. A push that finds the queue full says so
// rather than waiting for room. Each slot carries a sequence number that
// tells whose turn it is (Dmitry Vyukov's bounded queue, with one taker).
// Movable until shared.
template <class T>
class BoundedQueue {
public:
    // capacity: a power of two.
    explicit BoundedQueue(std::size_t capacity) : state_(std::make_unique<State>(capacity)) {}

    // From any thread. False when full.
    bool push(const T& value) {
        State& s = *state_;
        std::size_t claimed = s.tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = s.slots[claimed & s.mask];
            const std::size_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == claimed) {
                if (s.tail.compare_exchange_weak(claimed, claimed + 1, std::memory_order_relaxed)) {
                    slot.value = value;
                    slot.turn.store(claimed + 1, std::memory_order_release);
                    return true;
                }
            } else if (static_cast<std::ptrdiff_t>(turn - claimed) < 0) {
                return false;  // the slot still holds a value a lap behind
            } else {
                claimed = s.tail.load(std::memory_order_relaxed);  // another pusher took it
            }
        }
    }

    // From the one taking thread. Nothing when empty, or when the next value
    // is claimed but not yet written.
    std::optional<T> pop() {
        State& s = *state_;
        const std::size_t next = s.head.load(std::memory_order_relaxed);
        Slot& slot = s.slots[next & s.mask];
        if (slot.turn.load(std::memory_order_acquire) != next + 1) return std::nullopt;
        T value = slot.value;
        slot.turn.store(next + s.mask + 1, std::memory_order_release);
        s.head.store(next + 1, std::memory_order_relaxed);
        return value;
    }

    // From the taking thread: whether pop would find nothing.
    bool empty() const {
        const State& s = *state_;
        const std::size_t next = s.head.load(std::memory_order_relaxed);
        return s.slots[next & s.mask].turn.load(std::memory_order_acquire) != next + 1;
    }

private:
    struct Slot {
        std::atomic<std::size_t> turn;
        T value;
    };
    struct State {
        explicit State(std::size_t capacity) : mask(capacity - 1), slots(std::make_unique<Slot[]>(capacity)) {
            for (std::size_t i = 0; i < capacity; ++i) slots[i].turn.store(i, std::memory_order_relaxed);
        }
        const std::size_t mask;
        std::unique_ptr<Slot[]> slots;
        alignas(64) std::atomic<std::size_t> tail{0};  // the pushers'
        alignas(64) std::atomic<std::size_t> head{0};  // the taker's
    };

    std::unique_ptr<State> state_;
};

}  // namespace gpio
