#pragma once

#include <QList>

#include <deque>

#include "dialogs/message_boxes.h"

namespace obroty::test {

// Answers every box the code under test shows, records what was asked, and
// restores the previous answerer when it goes out of scope. Answers are taken
// from the queue in order; when it runs dry, questions get No and other boxes OK.
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ = SetBoxAnswerer([this](const BoxRequest& request) {
            asked.append(request);
            if (!answers.empty()) {
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            }
            return request.kind == BoxRequest::Kind::Question ? int(BoxResultNo)
                                                               : int(BoxResultOk);
        });
    }
    ~BoxRecorder() { SetBoxAnswerer(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QList<BoxRequest> asked;
    std::deque<int> answers;

private:
    BoxAnswerer previous_;
};

}  // namespace obroty::test
