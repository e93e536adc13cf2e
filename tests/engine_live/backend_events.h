/*
 * Passes a command straight to the backend and collects the events already queued when handle
 * returns; later ones are not waited for. The readers then filter that vector by event type or
 * look up messages by id. A failure or message they find is lent from the vector passed in, so it
 * must outlive the result.
 */
#pragma once

// What a live backend answers one command with, run on the test's thread, and
// the small readers the tests use on those answers.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/live/live_backend.h"

namespace mail::testing {

inline std::vector<EngineEvent> run(LiveBackend& backend, EngineCommand command) {
    auto [events, received] = make_channel<EngineEvent>();
    backend.handle(std::move(command), events);
    std::vector<EngineEvent> out;
    while (auto e = received.try_receive())
        out.push_back(std::move(*e));
    return out;
}

template <class E>
std::vector<E> all_of(const std::vector<EngineEvent>& events) {
    std::vector<E> out;
    for (const EngineEvent& e : events) {
        if (const auto* f = e.get<E>()) out.push_back(*f);
    }
    return out;
}

inline const EngineEvent::Failed* first_failure(const std::vector<EngineEvent>& events) {
    for (const EngineEvent& e : events) {
        if (const auto* f = e.get<EngineEvent::Failed>()) return f;
    }
    return nullptr;
}

inline std::set<QString> ids_of(const std::vector<MailMessage>& messages) {
    std::set<QString> out;
    // Messages without an id all fall together as one empty string.
    for (const MailMessage& m : messages)
        out.insert(m.message_id.value_or(""));
    return out;
}

inline const MailMessage& with_id(const std::vector<MailMessage>& messages, const QString& id) {
    for (const MailMessage& m : messages) {
        if (m.message_id == id) return m;
    }
    ADD_FAILURE() << "no message " << id.toStdString();
    // ADD_FAILURE lets the test go on, so the returned reference needs an object that outlives the
    // call.
    static const MailMessage none;
    return none;
}

}  // namespace mail::testing
