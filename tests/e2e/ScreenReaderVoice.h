// SPDX-License-Identifier: MIT

#pragma once

#include "Desktop.h"

// A real Orca on a desktop, speaking through speech-dispatcher into a file
// instead of a sound device: speech-dispatcher runs with a generic output
// module whose command appends each utterance, and Orca with settings of
// its own. Only one Orca runs per user, so suites that use this run one at
// a time.
class ScreenReaderVoice
{
public:
    explicit ScreenReaderVoice(const Desktop &desktop);
    ~ScreenReaderVoice();

    // Whether another Orca of this user runs, which this one would not
    // start beside.
    static bool AnotherRuns();

    // Every utterance so far, in order, one a line.
    QStringList Heard() const;
    // Waits until utterances that match `phrases` (regular expressions,
    // each matching a whole utterance) have been heard in this order,
    // after the first `from` utterances; true if they were.
    bool WaitToHear(const QStringList &phrases, qsizetype from = 0,
                    std::chrono::milliseconds timeout = 10s) const;

private:
    const Desktop &desktop_;
    QTemporaryDir folder_;
    std::unique_ptr<QProcess> speech_;
    std::unique_ptr<QProcess> orca_;
};
