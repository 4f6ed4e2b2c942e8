#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace qexconf {

enum class MessageIcon { None, Stop, Question, Warning, Information };

// Message boxes and file dialogs, answerable by tests.
class IPrompts {
public:
    virtual ~IPrompts() = default;
    virtual void Message(const std::string& text, MessageIcon icon) = 0;
    // "Achtung! Sind Sie sicher?" and the like: Yes/No with the question icon.
    virtual bool AskYesNo(const std::string& text) = 0;
    // OK/Cancel: true for OK. The warning of the pulse-counter readings write (no icon).
    // Falls back to AskYesNo for front ends that do not offer it.
    virtual bool AskOkCancel(const std::string& text, MessageIcon icon) {
        (void)icon;
        return AskYesNo(text);
    }
    virtual std::optional<std::string> OpenFileName(const std::string& proposed,
                                                    const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFileName(const std::string& proposed,
                                                    const std::string& filter) = 0;
};

// Records what was asked and answers from queues; for tests and the command line. An
// empty queue answers No / Cancel, so an unplanned question never confirms a meter command.
class CScriptedPrompts : public IPrompts {
public:
    struct ShownMessage {
        std::string text;
        MessageIcon icon;
        bool operator==(const ShownMessage&) const = default;
    };
    struct FileRequest {
        std::string proposed;
        std::string filter;
        bool save;
    };

    void Message(const std::string& text, MessageIcon icon) override {
        messages.push_back({text, icon});
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back({text, MessageIcon::Question});
        return Pop(yesNoAnswers, false);
    }
    bool AskOkCancel(const std::string& text, MessageIcon icon) override {
        questions.push_back({text, icon});
        return Pop(okCancelAnswers, false);
    }
    std::optional<std::string> OpenFileName(const std::string& proposed,
                                            const std::string& filter) override {
        fileRequests.push_back({proposed, filter, false});
        return Pop(openFileAnswers, std::optional<std::string>{});
    }
    std::optional<std::string> SaveFileName(const std::string& proposed,
                                            const std::string& filter) override {
        fileRequests.push_back({proposed, filter, true});
        return Pop(saveFileAnswers, std::optional<std::string>{});
    }

    // What was shown, in order.
    std::vector<ShownMessage> messages;
    std::vector<ShownMessage> questions;  // AskYesNo (question icon) and AskOkCancel
    std::vector<FileRequest> fileRequests;

    // Answers to give, front first.
    std::deque<bool> yesNoAnswers;
    std::deque<bool> okCancelAnswers;
    std::deque<std::optional<std::string>> openFileAnswers;
    std::deque<std::optional<std::string>> saveFileAnswers;

private:
    template <typename T>
    static T Pop(std::deque<T>& answers, T whenEmpty) {
        if (answers.empty()) {
            return whenEmpty;
        }
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

}  // namespace qexconf
