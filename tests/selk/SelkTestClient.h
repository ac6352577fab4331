#pragma once

#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A hand-driven client of the global instance and the events it receives, for the event tests.
namespace selktest {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kEvSrcId("evSrcId");
constexpr SelkU64JsonEncodedName kEcInstId("ecInstId");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kSourceName("name");

// An event as the receiving instance sees it.
struct Event {
    std::string method;
    bool request = false;
    std::vector<std::string> params;
    std::map<std::string, SelkValue> fields;
    uint64_t time = ~uint64_t(0);
    uint64_t esId = ~uint64_t(0);
    uint64_t sInstId = ~uint64_t(0);
};

inline Event decode(const Words& words)
{
    SelkIncomingRequest incoming(words.data(), words.size());
    Event event;
    event.method = incoming.getMethod();
    event.request = !incoming.isNotification();
    std::string name;
    SelkValue value;
    SelkU64JsonObjectReader& params = incoming.getView().params;
    while (params.nextMember(name, value)) {
        event.params.push_back(name);
        if (name == "fields") {
            SelkU64JsonReader reader;
            reader.init(value);
            reader.readMap(event.fields);
        } else if (name == "time") {
            event.time = value.getU64();
        } else if (name == "esId") {
            event.esId = value.getU64();
        } else if (name == "sInstId") {
            event.sInstId = value.getU64();
        }
    }
    return event;
}

// A client of the global instance on a channel of its own: it sends requests by hand, keeps the
// answers apart from the events it receives, and answers synchronous events at once.
class Client : public SelkInterface {
public:
    Client(SelkGlobalInstance& global, const std::string& name) : name(name), global_(global)
    {
        channel = global.registerChannel(this);
        std::string registered = name;
        id = global.addInstanceToRegistry(registered, channel, false, this);
    }

    void selkHandleMessage(const uint64_t* message) override
    {
        const Words words(message, message + (message[0] & 0xFFFFFFFFFFFFull));
        if ((words[0] >> 56) == 0xE2) {
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back(words);
            return;
        }
        Event event = decode(words);
        // Runs while a synchronous event's sender waits for the answer.
        if (onEvent)
            onEvent(event);
        Words answer;
        if (event.request) {
            SelkIncomingRequest incoming(words.data(), words.size());
            answer = incoming.finishResponse();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
            if (event.request && holdAnswers) {
                held_.push_back(answer);
                return;
            }
        }
        if (event.request)
            global_.selkHandleMessage(answer.data());
    }

    // Sends the answers held back so far (holdAnswers), from the calling thread.
    void answerHeld()
    {
        std::vector<Words> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held.swap(held_);
        }
        for (const Words& answer : held)
            global_.selkHandleMessage(answer.data());
    }

    // Sends the request and returns its answer.
    template <typename Build>
    Words call(const char* method, uint64_t target, Build build)
    {
        SelkU64JsonEncoder words;
        {
            SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
            writer.setNotification(false);
            build(writer);
        }
        words.words()[1] = (id << 32) | ++counter_;
        global_.selkHandleMessage(words.data());
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_FALSE(answers_.empty()) << method;
        if (answers_.empty())
            return Words(4, 0);
        Words answer = answers_.back();
        answers_.clear();
        return answer;
    }

    // Sends the request and leaves its answer, if any, for takeAnswers; returns the request id.
    template <typename Build>
    uint64_t post(const char* method, uint64_t target, Build build)
    {
        SelkU64JsonEncoder words;
        {
            SelkU64JsonRequestWriter writer = words.beginRequest(method, target);
            writer.setNotification(false);
            build(writer);
        }
        const uint64_t requestId = (id << 32) | ++counter_;
        words.words()[1] = requestId;
        global_.selkHandleMessage(words.data());
        return requestId;
    }
    std::vector<Words> takeAnswers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Words> taken;
        taken.swap(answers_);
        return taken;
    }

    uint64_t sourceId(const char* source, uint64_t target = 0)
    {
        const Words answer = call("event_getEventSource", target, [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kSourceName, std::string(source));
        });
        EXPECT_EQ(codeOf(answer), E_ok);
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        EventSourceInfo info;
        readEventSourceInfo(reader, info);
        return info.evSrcId;
    }

    // eventStream_create on the target (the global instance by default): the answer's code, the esId
    // in `esId`.
    template <typename Extra>
    int32_t subscribe(const char* source, uint64_t& esId, Extra extra, uint64_t target = 0)
    {
        const uint64_t evSrcId = sourceId(source, target);
        const Words answer = call("eventStream_create", target, [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEvSrcId, evSrcId);
            w.addParam(kEcInstId, id);
            extra(w);
        });
        esId = codeOf(answer) == E_ok ? answer.at(4) : ~uint64_t(0);
        lastAnswer = answer;
        return codeOf(answer);
    }
    int32_t subscribe(const char* source, uint64_t& esId)
    {
        return subscribe(source, esId, [](SelkU64JsonRequestWriter&) {});
    }

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    static int32_t codeOf(const Words& answer) { return static_cast<int32_t>(answer.at(3) & 0xFFFFFFFFu); }

    std::function<void(const Event&)> onEvent;
    // Synchronous events are answered by answerHeld() instead of at once.
    std::atomic<bool> holdAnswers{false};
    uint64_t channel = 0;
    uint64_t id = 0;
    std::string name;
    Words lastAnswer;

private:
    SelkGlobalInstance& global_;
    uint32_t counter_ = 0;
    std::mutex mutex_;
    std::vector<Words> answers_;
    std::vector<Event> events_;
    std::vector<Words> held_;
};

} // namespace selktest
