/*
 * Every supported type has a Codec with two readers and one writer. One reader pulls the value
 * straight from a json::Reader, so each fault carries its position. The other walks an already
 * built Json and fills an error text. write builds a Json that the to_* functions format
 * afterwards. Records reach their fields through detail::all_fields, which visits R::fields() in
 * declaration order and stops at the first false. Each failing read stores its message in the
 * Reader or in err before answering false, so callers only pass the false up.
 */
#pragma once
// Records and their JSON forms. A record declares its fields once; reading (object and array
// forms, from text/bytes with positions or from a Json value without) and writing (declaration
// order, keys left out by an Omit rule, absent optionals as null) all follow from that list.
//
//   struct Job {
//       std::string what;
//       std::optional<std::string> stop;
//       std::uint32_t pid = 0;
//
//       static constexpr std::string_view record_name = "Job";   // "struct Job" in error texts
//       static constexpr auto fields() {
//           return std::tuple{
//               rec::required("what", &Job::what),
//               rec::optional_defaulted("stop", &Job::stop, rec::Omit::when_absent),
//               rec::defaulted("pid", &Job::pid),
//           };
//       }
//   };
//
//   rec::from_text<Job>(text) / rec::from_bytes<Job>(bytes)   -> std::expected<Job, std::string>
//   rec::from_value<Job>(json)                                  -> same, errors without position
//   rec::to_value(job) / rec::to_pretty(job) / rec::to_compact(job)
//                                                 -> std::expected<Json or std::string, std::string>
// The same functions take any field type, e.g. rec::from_bytes<std::vector<Moved>>(bytes).
//
// Field kinds (what a missing key, or a missing element at the end of the array form, gives):
//   required            error: "missing field `k`" / "invalid length i, expected struct R with N elements"
//   defaulted           the type's empty value (M{}); null is still a type error
//   optional            std::optional<X> member; null or a missing key is absent; a missing array
//                       element is an error (like required)
//   optional_defaulted  std::optional<X> member; null, a missing key or a missing element is absent
// Field types: std::string, bool, std::uint32_t ("u32"), std::uint64_t ("u64"),
//   std::filesystem::path ("path string"; written only when its bytes are valid UTF-8),
//   std::vector<T>, std::tuple<T...>, std::map<std::string, T> (keyed table, later duplicate wins,
//   ascending byte order), Json (any value), std::optional<T>, and any record.
// Omit rules (writing only): when_absent (optional), when_false (bool), when_empty (text, list,
//   table), when_null (Json). Every field not left out is written; an absent optional as null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_stream.hpp"
#include "common/text.hpp"

namespace zorvane::rec {

// Kind is consulted in settle and through detail::takes_default, where a key or a trailing array
// element is missing.
enum class Kind { required, defaulted, optional, optional_defaulted };
// Only the record writer consults Omit, through detail::omitted; a rule that doesn't fit the
// member's type never leaves the key out.
enum class Omit { never, when_absent, when_false, when_empty, when_null };

// The key is compared with object keys byte for byte; member addresses the storage in R that the
// field's Codec<M> reads and writes.
template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Kind kind;
    Omit omit;
};

// R and M are deduced from the member pointer, so a field's codec is chosen by the member's
// declared type.
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member, Omit omit = Omit::never) {
    return {key, member, Kind::required, omit};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member, Omit omit = Omit::never) {
    return {key, member, Kind::defaulted, omit};
}
// These take only std::optional members; the field's type stays std::optional<M>, so
// Codec<std::optional<M>> handles null.
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member,
                                              Omit omit = Omit::never) {
    return {key, member, Kind::optional, omit};
}
template <class R, class M>
constexpr Field<R, std::optional<M>> optional_defaulted(std::string_view key, std::optional<M> R::*member,
                                                        Omit omit = Omit::never) {
    return {key, member, Kind::optional_defaulted, omit};
}

// Any type with a record_name and a static fields() gets the record Codec below.
template <class T>
concept Record = requires {
    { T::record_name } -> std::convertible_to<std::string_view>;
    T::fields();
};

// The primary template has no body: a type without a specialization fails to compile.
template <class T>
struct Codec;

// Value-mode helpers (errors without position).
bool value_type_error(const Json& value, std::string_view expecting, std::string& err);
bool read_unsigned_value(const Json& value, std::uint64_t& out, std::uint64_t max, std::string_view name,
                         std::string& err);
bool check_text(const std::string& text, std::string& err);
// For the few writers that must not fail: bytes that aren't UTF-8 are replaced, so check_text passes.
void make_writable(std::string& text);

template <>
struct Codec<std::string> {
    static std::string expecting() { return "a string"; }
    // Text is taken as the reader gives it; only write checks UTF-8.
    static bool read(json::Reader& r, std::string& out) { return r.read_string(out, "a string"); }
    static bool read(const Json& v, std::string& out, std::string& err) {
        if (!v.is_string()) return value_type_error(v, "a string", err);
        out = v.get_ref<const std::string&>();
        return true;
    }
    static bool write(const std::string& v, Json& out, std::string& err) {
        if (!check_text(v, err)) return false;
        out = v;
        return true;
    }
};

template <>
struct Codec<bool> {
    static std::string expecting() { return "a boolean"; }
    static bool read(json::Reader& r, bool& out) { return r.read_bool(out, "a boolean"); }
    static bool read(const Json& v, bool& out, std::string& err) {
        if (!v.is_boolean()) return value_type_error(v, "a boolean", err);
        out = v.get<bool>();
        return true;
    }
    static bool write(bool v, Json& out, std::string&) {
        out = v;
        return true;
    }
};

template <>
struct Codec<std::uint32_t> {
    static std::string expecting() { return "u32"; }
    static bool read(json::Reader& r, std::uint32_t& out) {
        std::uint64_t v = 0;
        // The reader enforces the 0xFFFFFFFF bound, so the narrowing cast keeps every bit.
        if (!r.read_unsigned(v, 0xFFFFFFFFu, "u32")) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    static bool read(const Json& j, std::uint32_t& out, std::string& err) {
        std::uint64_t v = 0;
        if (!read_unsigned_value(j, v, 0xFFFFFFFFu, "u32", err)) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    static bool write(std::uint32_t v, Json& out, std::string&) {
        // Widened to u64 so the Json holds an unsigned number.
        out = static_cast<std::uint64_t>(v);
        return true;
    }
};

template <>
struct Codec<std::uint64_t> {
    static std::string expecting() { return "u64"; }
    static bool read(json::Reader& r, std::uint64_t& out) { return r.read_unsigned(out, UINT64_MAX, "u64"); }
    static bool read(const Json& j, std::uint64_t& out, std::string& err) {
        return read_unsigned_value(j, out, UINT64_MAX, "u64", err);
    }
    static bool write(std::uint64_t v, Json& out, std::string&) {
        out = v;
        return true;
    }
};

template <>
struct Codec<std::filesystem::path> {
    static std::string expecting() { return "path string"; }
    // Reading doesn't check UTF-8; only write refuses a path whose native bytes aren't valid
    // UTF-8.
    static bool read(json::Reader& r, std::filesystem::path& out) {
        std::string text;
        if (!r.read_string(text, "path string")) return false;
        out = std::move(text);
        return true;
    }
    static bool read(const Json& v, std::filesystem::path& out, std::string& err) {
        if (!v.is_string()) return value_type_error(v, "path string", err);
        out = v.get_ref<const std::string&>();
        return true;
    }
    static bool write(const std::filesystem::path& v, Json& out, std::string& err) {
        if (!text::valid_utf8(v.native())) {
            err = json_path_not_utf8;
            return false;
        }
        out = v.native();
        return true;
    }
};

template <>
struct Codec<Json> {
    static std::string expecting() { return "any valid JSON value"; }
    static bool read(json::Reader& r, Json& out) { return r.read_value(out); }
    static bool read(const Json& v, Json& out, std::string&) {
        out = v;
        return true;
    }
    static bool write(const Json& v, Json& out, std::string&) {
        out = v;
        return true;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::string expecting() { return Codec<T>::expecting(); }
    static bool read(json::Reader& r, std::optional<T>& out) {
        bool is_null = false;
        // read_null consumes the value only when it is null; otherwise the inner codec reads it
        // from the same spot.
        if (!r.read_null(is_null)) return false;
        if (is_null) {
            out.reset();
            return true;
        }
        // T must be default-constructible; out changes only after the inner read succeeds.
        T value{};
        if (!Codec<T>::read(r, value)) return false;
        out = std::move(value);
        return true;
    }
    static bool read(const Json& v, std::optional<T>& out, std::string& err) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        T value{};
        if (!Codec<T>::read(v, value, err)) return false;
        out = std::move(value);
        return true;
    }
    static bool write(const std::optional<T>& v, Json& out, std::string& err) {
        if (!v) {
            // An absent value is written as null unless an Omit rule has already left its key out.
            out = nullptr;
            return true;
        }
        return Codec<T>::write(*v, out, err);
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::string expecting() { return "a sequence"; }
    static bool read(json::Reader& r, std::vector<T>& out) {
        // Cleared first; after a fault out keeps the elements read before it.
        out.clear();
        // peek skips white space; any other value is read by invalid_type so the error can name
        // it.
        if (r.peek() != '[') return r.invalid_type("a sequence");
        if (!r.begin_array()) return false;
        bool first = true;
        bool more = false;
        for (;;) {
            // next_element deals with the commas and the first element; more turns false at the
            // closing bracket.
            if (!r.next_element(first, more)) return false;
            if (!more) break;
            T value{};
            if (!Codec<T>::read(r, value)) return false;
            out.push_back(std::move(value));
        }
        return r.end_array();
    }
    static bool read(const Json& v, std::vector<T>& out, std::string& err) {
        out.clear();
        if (!v.is_array()) return value_type_error(v, "a sequence", err);
        // The first element that fails ends the loop with its error in err.
        for (const auto& element : v) {
            T value{};
            if (!Codec<T>::read(element, value, err)) return false;
            out.push_back(std::move(value));
        }
        return true;
    }
    static bool write(const std::vector<T>& v, Json& out, std::string& err) {
        out = Json::array();
        for (const auto& element : v) {
            Json j;
            if (!Codec<T>::write(element, j, err)) return false;
            out.push_back(std::move(j));
        }
        return true;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static std::string expecting() { return "a map"; }
    static bool read(json::Reader& r, std::map<std::string, T>& out) {
        out.clear();
        // Only an object is a map; anything else is named in a type error.
        if (r.peek() != '{') return r.invalid_type("a map");
        if (!r.begin_object()) return false;
        bool first = true;
        bool more = false;
        std::string key;
        for (;;) {
            if (!r.next_key(first, more, key)) return false;
            if (!more) break;
            if (!r.colon()) return false;
            T value{};
            if (!Codec<T>::read(r, value)) return false;
            // insert_or_assign lets a later duplicate key replace the earlier value.
            out.insert_or_assign(key, std::move(value));
        }
        return r.end_object();
    }
    static bool read(const Json& v, std::map<std::string, T>& out, std::string& err) {
        out.clear();
        if (!v.is_object()) return value_type_error(v, "a map", err);
        for (const auto& [key, member] : v.items()) {
            T value{};
            if (!Codec<T>::read(member, value, err)) return false;
            out.insert_or_assign(key, std::move(value));
        }
        return true;
    }
    // std::map visits keys in ascending byte order, so members are written in that order; a key
    // that isn't UTF-8 stops the write.
    static bool write(const std::map<std::string, T>& v, Json& out, std::string& err) {
        // A map's keys are unique, so each member is appended without a search.
        Json::object_t::Container members;
        members.reserve(v.size());
        for (const auto& [key, value] : v) {
            if (!check_text(key, err)) return false;
            Json j;
            if (!Codec<T>::write(value, j, err)) return false;
            members.emplace_back(key, std::move(j));
        }
        out = Json::object();
        // The built list replaces the object's storage through its Container base in one move.
        static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>()) = std::move(members);
        return true;
    }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
    // The tuple form is a fixed-length array with one element per type, in order.
    static constexpr std::size_t size = sizeof...(Ts);
    static std::string expecting() { return "a tuple of size " + std::to_string(size); }
    static bool read(json::Reader& r, std::tuple<Ts...>& out) {
        if (r.peek() != '[') return r.invalid_type(expecting());
        if (!r.begin_array()) return false;
        bool first = true;
        // The fold over && stops at the first element that fails or is missing.
        const bool good = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return ([&] {
                bool more = false;
                if (!r.next_element(first, more)) return false;
                if (!more) {
                    if (!r.end_array()) return false;
                    return r.fail_consumed("invalid length " + std::to_string(I) + ", expected " + expecting());
                }
                return Codec<Ts>::read(r, std::get<I>(out));
            }() && ...);
        }
        (std::index_sequence_for<Ts...>{});
        return good && r.end_array();
    }
    static bool read(const Json& v, std::tuple<Ts...>& out, std::string& err) {
        if (!v.is_array()) return value_type_error(v, expecting(), err);
        // Too short is reported before any element is read; too long only after every expected
        // element has read well, so a type error there comes first.
        if (v.size() < size) {
            err = "invalid length " + std::to_string(v.size()) + ", expected " + expecting();
            return false;
        }
        const bool good = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (Codec<Ts>::read(v[I], std::get<I>(out), err) && ...);
        }
        (std::index_sequence_for<Ts...>{});
        if (!good) return false;
        if (v.size() > size) {
            err = "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
            return false;
        }
        return true;
    }
    static bool write(const std::tuple<Ts...>& v, Json& out, std::string& err) {
        // Written always as an array; the fold stops at the first element that fails.
        out = Json::array();
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return ([&] {
                Json j;
                if (!Codec<Ts>::write(std::get<I>(v), j, err)) return false;
                out.push_back(std::move(j));
                return true;
            }() && ...);
        }
        (std::index_sequence_for<Ts...>{});
    }
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// if constexpr compiles each test only for a type it fits; for any other type the rule answers
// false.
template <class M>
bool omitted(Omit omit, const M& value) {
    switch (omit) {
    case Omit::never: return false;
    case Omit::when_absent:
        if constexpr (is_optional<M>::value) return !value.has_value();
        return false;
    case Omit::when_false:
        if constexpr (std::is_same_v<M, bool>) return !value;
        return false;
    case Omit::when_empty:
        if constexpr (requires { value.empty(); }) return value.empty();
        return false;
    case Omit::when_null:
        if constexpr (std::is_same_v<M, Json>) return value.is_null();
        return false;
    }
    return false;
}

// Calls f(field, index) for each field in order while it answers true.
template <class R, class F>
bool all_fields(F&& f) {
    // Built once per record type, so R::fields() must be usable in a constant expression.
    static constexpr auto fields = R::fields();
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return (f(std::get<I>(fields), I) && ...); }
    (std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>>{});
}

template <class R>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(R::fields())>>;
}

inline bool takes_default(Kind kind) { return kind == Kind::defaulted || kind == Kind::optional_defaulted; }

}  // namespace detail

template <Record R>
struct Codec<R> {
    // N sizes the seen arrays and names the element count in too_short.
    static constexpr std::size_t N = detail::field_count<R>();

    static std::string expecting() { return "struct " + std::string(R::record_name); }
    // For the Job example, [] fails with "invalid length 0, expected struct Job with 3 elements".
    static std::string too_short(std::size_t i) {
        return "invalid length " + std::to_string(i) + ", expected struct " + std::string(R::record_name) + " with " +
               std::to_string(N) + " elements";
    }

    // After the members: the first required field not met fails; the others take their empty value.
    template <class Fail>
    static bool settle(const std::array<bool, N>& seen, R& out, Fail&& fail) {
        // A required field fails with its key; defaulted and both optional kinds take M{}, which
        // makes an optional absent.
        return detail::all_fields<R>([&](const auto& field, std::size_t i) {
            if (seen[i]) return true;
            if (field.kind == Kind::required) return fail("missing field `" + std::string(field.key) + "`");
            using M = std::remove_cvref_t<decltype(out.*(field.member))>;
            // Overwrites whatever the caller's out held, so no stale value survives a missing key.
            out.*(field.member) = M{};
            return true;
        });
    }

    static bool read(json::Reader& r, R& out) {
        // The first byte after white space picks the object or the array form.
        const int c = r.peek();
        if (c == '{') return read_object(r, out);
        if (c == '[') return read_array(r, out);
        return r.invalid_type(expecting());
    }

    static bool read_object(json::Reader& r, R& out) {
        if (!r.begin_object()) return false;
        // seen is indexed by field position and catches a key given twice.
        std::array<bool, N> seen{};
        bool first = true;
        bool more = false;
        std::string key;
        for (;;) {
            if (!r.next_key(first, more, key)) return false;
            if (!more) break;
            bool matched = false;
            const bool good = detail::all_fields<R>([&](const auto& field, std::size_t i) {
                // Once a field has matched, the rest of the visit is skipped.
                if (matched || field.key != key) return true;
                matched = true;
                if (seen[i]) {
                    // peek skips the white space after the key before the error is placed at the
                    // last byte read.
                    r.peek();
                    return r.fail_consumed("duplicate field `" + key + "`");
                }
                seen[i] = true;
                using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                // The colon and the value are read only for a matching field; a failing value
                // stops the visit.
                return r.colon() && Codec<M>::read(r, out.*(field.member));
            });
            if (!good) return false;
            // Unknown keys are read as JSON and dropped; they may repeat.
            if (!matched && !(r.colon() && r.skip_value())) return false;
        }
        if (!r.end_object()) return false;
        // Missing fields are checked after the closing brace, so that error points at it.
        return settle(seen, out, [&](const std::string& message) { return r.fail_consumed(message); });
    }

    static bool read_array(json::Reader& r, R& out) {
        if (!r.begin_array()) return false;
        bool first = true;
        // Elements fill fields by position, in declaration order.
        const bool good = detail::all_fields<R>([&](const auto& field, std::size_t i) {
            bool more = false;
            if (!r.next_element(first, more)) return false;
            if (!more) {
                using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                // Only defaulted and optional_defaulted fields may be missing at the end; required
                // and optional fields fail here.
                if (detail::takes_default(field.kind)) {
                    out.*(field.member) = M{};
                    return true;
                }
                // The closing bracket is consumed before the length error, so it points at the
                // bracket.
                if (!r.end_array()) return false;
                return r.fail_consumed(too_short(i));
            }
            using M = std::remove_cvref_t<decltype(out.*(field.member))>;
            return Codec<M>::read(r, out.*(field.member));
        });
        return good && r.end_array();
    }

    static bool read(const Json& v, R& out, std::string& err) {
        if (v.is_object()) {
            std::array<bool, N> seen{};
            for (const auto& [key, member] : v.items()) {
                // Keys that match no field are passed over; every matching member is decoded into
                // its field.
                const bool good = detail::all_fields<R>([&](const auto& field, std::size_t i) {
                    if (field.key != key) return true;
                    seen[i] = true;
                    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                    return Codec<M>::read(member, out.*(field.member), err);
                });
                if (!good) return false;
            }
            return settle(seen, out, [&](const std::string& message) {
                err = message;
                return false;
            });
        }
        if (v.is_array()) {
            const bool good = detail::all_fields<R>([&](const auto& field, std::size_t i) {
                // Past the array's end the same rule as the streaming array form applies.
                if (i >= v.size()) {
                    using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                    if (detail::takes_default(field.kind)) {
                        out.*(field.member) = M{};
                        return true;
                    }
                    err = too_short(i);
                    return false;
                }
                using M = std::remove_cvref_t<decltype(out.*(field.member))>;
                return Codec<M>::read(v[i], out.*(field.member), err);
            });
            if (!good) return false;
            // Extra elements fail only once every field has been read without error.
            if (v.size() > N) {
                err = "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
                return false;
            }
            return true;
        }
        return value_type_error(v, expecting(), err);
    }

    static bool write(const R& v, Json& out, std::string& err) {
        // Records are always written as objects, never in the array form, with keys in declaration
        // order.
        out = Json::object();
        return detail::all_fields<R>([&](const auto& field, std::size_t) {
            const auto& value = v.*(field.member);
            if (detail::omitted(field.omit, value)) return true;
            using M = std::remove_cvref_t<decltype(value)>;
            Json j;
            if (!Codec<M>::write(value, j, err)) return false;
            // Keys left out by their Omit rule are simply never added.
            out[std::string(field.key)] = std::move(j);
            return true;
        });
    }
};

// Whole-document readers: one value, then only white space.
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
    json::Reader reader(text);
    T out{};
    // finish fails when anything but white space follows the value; the reader holds the first
    // error either way.
    if (!Codec<T>::read(reader, out) || !reader.finish()) return std::unexpected(reader.error());
    return out;
}

template <class T>
std::expected<T, std::string> from_bytes(std::string_view bytes) {
    return from_text<T>(bytes);
}

template <class T>
std::expected<T, std::string> from_bytes(std::span<const std::uint8_t> bytes) {
    // The bytes are viewed as characters without a copy; the span must outlive the call.
    return from_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <class T>
std::expected<T, std::string> from_value(const Json& value) {
    T out{};
    std::string err;
    // The error has no position, since a Json value carries none.
    if (!Codec<T>::read(value, out, err)) return std::unexpected(std::move(err));
    return out;
}

// Writers: the whole text is made before anything is written anywhere, so a value that can't be
// written (a path that is not valid UTF-8) leaves every file as it was.
template <class T>
std::expected<Json, std::string> to_value(const T& value) {
    Json out;
    std::string err;
    // On failure the partly built value is dropped and only the error returns.
    if (!Codec<T>::write(value, out, err)) return std::unexpected(std::move(err));
    return out;
}

template <class T>
std::expected<std::string, std::string> to_pretty(const T& value) {
    auto j = to_value(value);
    if (!j) return std::unexpected(std::move(j.error()));
    // Formatting starts only after the whole value has been built without error.
    return to_json_pretty(*j);
}

template <class T>
std::expected<std::string, std::string> to_compact(const T& value) {
    auto j = to_value(value);
    if (!j) return std::unexpected(std::move(j.error()));
    return to_json_compact(*j);
}

}  // namespace zorvane::rec
