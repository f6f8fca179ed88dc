/*
 * Makes and reads UUIDs in two forms. The string helpers use libuuid: newUuid() makes a random id
 * and canonicalUuid() rewrites an accepted spelling in upper case. The Uuid type has its own
 * version 4 generator, parser and upper-case formatter. Uuid::random() draws from a per-thread
 * xoshiro256** state seeded by getrandom; a child handler registered with pthread_atfork bumps a
 * counter, and each thread's generator reseeds on its next draw once it sees the counter change.
 */
#include "quillfern/Uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace quillfern {

std::string newUuid() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters plus the terminator.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

// uuid_parse accepts either case, so comparing the result with the input, as the hosts temporary
// check does, accepts only upper-case spellings.
std::optional<std::string> canonicalUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string copy(text);
    uuid_t id;
    if (uuid_parse(copy.c_str(), id) != 0) return std::nullopt;
    char out[37];
    uuid_unparse_upper(id, out);
    return std::string(out);
}

namespace {

// Ids name entries, lines and profiles; they are identities, not secrets, and a parsed block
// list needs one per line. So each thread draws them from a xoshiro256** generator seeded from
// the kernel, and a fork reseeds it, so parent and child never hand out the same ids.
std::atomic<unsigned> forkGeneration{0};

void onFork() {
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

struct Generator {
    std::uint64_t state[4] = {0, 0, 0, 0};
    unsigned generation = 0;
    bool seeded = false;

    // Seeds on first use and again after a fork; the rest is one xoshiro256** step.
    std::uint64_t next() {
        unsigned now = forkGeneration.load(std::memory_order_relaxed);
        if (!seeded || now != generation) seed(now);
        std::uint64_t result = std::rotl(state[1] * 5, 7) * 9;
        std::uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = std::rotl(state[3], 45);
        return result;
    }

    void seed(unsigned now) {
        auto* bytes = reinterpret_cast<unsigned char*>(state);
        std::size_t filled = 0;
        while (filled < sizeof state) {
            // getrandom may return fewer bytes than asked, so it loops; an interrupted call is
            // retried and any other failure throws.
            ssize_t n = getrandom(bytes + filled, sizeof state - filled, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "getrandom");
            }
            filled += static_cast<std::size_t>(n);
        }
        if (!(state[0] | state[1] | state[2] | state[3])) state[0] = 1;  // the one state it can't leave
        generation = now;
        seeded = true;
    }
};

}  // namespace

Uuid Uuid::random() {
    // Registered on the first call, before any generator in this process is seeded.
    static const int registered = pthread_atfork(nullptr, nullptr, onFork);
    (void)registered;
    thread_local Generator generator;
    Uuid id;
    std::uint64_t halves[2] = {generator.next(), generator.next()};
    std::memcpy(id.bytes.data(), halves, sizeof halves);
    // Sets the version nibble to 4 and the variant bits to 10: byte 6 of 0xA7 becomes 0x47, byte 8
    // of 0xF3 becomes 0xB3.
    id.bytes[6] = static_cast<unsigned char>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<unsigned char>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

// Needs dashes at offsets 8, 13, 18 and 23 and hex digits of either case elsewhere; braces are
// refused and the version bits are not checked.
std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[byte++] = static_cast<unsigned char>(hi << 4 | lo);
        i += 2;
    }
    return id;
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace quillfern
