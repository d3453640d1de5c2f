// Results of operations that can fail: a value, or an error whose message a
// front end shows as it is. The library never throws across its interface and
// never prints; the caller decides how a failure reaches the musician.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvane {

// What would let a tune play as it should where the library could not: the
// library names the need, and each front end words it with its own controls
// (an option on the command line, a choice in the dialog).
enum class Remedy {
    None,
    FullC64,                 // a C64 with CIAs, VIC, ROM banking and every opcode
    KernalImage,             // an image of a real KERNAL ROM
    BasicAndKernalImages,    // images of the real BASIC and KERNAL ROMs
    FewerModuleRows,         // a tracker module of fewer rows: shorter, coarser or slower
    ShorterOrCoarserModule,  // the same, the arrangement already the one with longer rows
    ShorterOrAudibleModule,  // the same, the resolution already the coarsest
    ShorterModule,           // a shorter module, nothing else left to ask for
    EverySid,                // an arrangement that follows every SID of the tune apart
};

// Whether the input was turned away before anything ran (not a tune, no
// C64 data, a program that needs ROMs), or the run itself went wrong (a
// routine that never returns, a machine that stopped, a file not written).
enum class Failure { Refused, Failed };

struct Error {
    std::string message;
    Remedy remedy = Remedy::None;
    Failure failure = Failure::Refused;
};

// Something a run did that may make its result differ from a real C64's: one
// sentence in the library's terms, and what would help.
struct Warning {
    std::string text;
    Remedy remedy = Remedy::None;
    // For a warning that the tune did something the minimal machine leaves
    // out of the C64, what it did, worded to follow "the tune " ("is
    // CIA-timed"); empty for every other warning. These are the warnings
    // that send a tune to the full C64 with `--machine auto`.
    std::string leavesModel{};

    bool operator==(const Warning&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const std::string& message() const { return std::get<Error>(state_).message; }
    Remedy remedy() const { return std::get<Error>(state_).remedy; }
    const Error& error() const { return std::get<Error>(state_); }

  private:
    std::variant<T, Error> state_;
};

// For operations that produce nothing but may fail.
struct Done {};
using Status = Result<Done>;

inline Status success() { return Done{}; }

}  // namespace corvane
