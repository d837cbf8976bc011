#pragma once
// The array form of a record, for tests that read every record in both of its forms.
#include <tuple>

#include "common/json.hpp"
#include "common/record.hpp"

namespace zorvane::test {

// Every field's written value in declaration order, left-out ones included.
template <class R>
Json array_form(const R& record) {
    Json out = Json::array();
    std::apply([&](const auto&... field) { (out.push_back(*rec::to_value(record.*(field.member))), ...); },
               R::fields());
    return out;
}

}  // namespace zorvane::test
