#pragma once

#include "platform/keystrokeinjector.h"

#include <functional>
#include <string>
#include <vector>

namespace brindle::testing {

// Keeps every typed call instead of sending it anywhere.
class RecordingInjector final : public platform::KeystrokeInjector {
public:
    void beginJob() override
    {
        ++jobsBegun;
        if (depth++ == 0)
            ++outermostJobs;
    }
    void endJob() override
    {
        if (depth == 1 && onEndJob)
            onEndJob();
        ++jobsEnded;
        --depth;
    }
    platform::Result typeActions(const platform::KeyActions &actions) override
    {
        if (failCalls > 0) {
            --failCalls;
            if (onFail)
                onFail();
            return failWith;
        }
        calls.push_back(actions);
        if (onType)
            onType(actions);
        return {};
    }

    void expectCharacters(const std::u32string &characters) override
    {
        expected.push_back({characters, calls.size(), depth});
    }

    // Everything typed, all calls joined.
    platform::KeyActions allActions() const
    {
        platform::KeyActions all;
        for (const auto &c : calls)
            all.insert(all.end(), c.begin(), c.end());
        return all;
    }

    void setTargetWindow(platform::WindowId window) override { targets.push_back(window); }
    bool watchesTarget() const override { return watches; }
    void setWaitHook(WaitHook hook) override { waitHook = std::move(hook); }

    std::vector<platform::KeyActions> calls;
    std::vector<platform::WindowId> targets; // every window named, in order
    struct Expectation {
        std::u32string characters;
        std::size_t callsBefore = 0; // typing calls made before the announcement
        int depth = 0;
    };
    std::vector<Expectation> expected;
    int jobsBegun = 0;
    int outermostJobs = 0; // jobs begun with none open
    int jobsEnded = 0;
    int depth = 0;
    bool watches = false; // says it watches the target, as the X11 injector does
    int failCalls = 0;    // the next this many calls fail without typing
    platform::Result failWith = platform::Result::failure(platform::Cause::Other, "failed as asked");
    std::function<void(const platform::KeyActions &)> onType;
    std::function<void()> onEndJob; // as the outermost job ends
    std::function<void()> onFail;   // as a call fails, before it returns
    WaitHook waitHook;              // what the program gave for the injector's own waits
};

} // namespace brindle::testing
