/*
 * Tests FeedbackFormModel against a HeldSubmission stub whose futures the test resolves by hand.
 * This lets the sending, sent and failed states be inspected between pressing send and the outcome
 * arriving. The forms come from settingsForm, which supplies the settings app name and topics. The
 * tests cover the default topic on appear, header and placeholder per kind, and which messages can
 * be sent. They also cover when the text is composed, success and failure with retry, and an
 * outcome that arrives after the form is destroyed.
 */
#include "screens/birthdays/FeedbackFormModel.h"
#include "screens/birthdays/SettingsModel.h"
#include "store/AppStoreTestFixture.h"

#include <QPromise>
#include <QSignalSpy>

namespace {

using Kind = FeedbackKit::Kind;

// A submission the test finishes by hand, keeping every text it was given.
struct HeldSubmission {
    // Every text handed to the submitter, one per submission, in order.
    QStringList texts;
    // Only the most recent submission's promise is held; each new submission replaces it, so
    // finish resolves just the latest one and needs at least one submission to have been made.
    std::shared_ptr<QPromise<std::optional<QString>>> pending;

    FeedbackFormModel::Submit submit()
    {
        // Captures this, so the HeldSubmission must outlive every submission the form makes
        // through it.
        return [this](const QString& text) {
            texts.append(text);
            pending = std::make_shared<QPromise<std::optional<QString>>>();
            // Starting the promise leaves the future running, so the form stays in its sending
            // state until finish is called.
            pending->start();
            return pending->future();
        };
    }

    // A nullopt outcome means success; a string is the failure message.
    void finish(std::optional<QString> error)
    {
        pending->addResult(error);
        pending->finish();
        // Lets queued continuations of the finished future run before the caller inspects the
        // form.
        QCoreApplication::processEvents();
    }
};

FeedbackFormModel settingsForm(FeedbackFormModel::Submit submit)
{
    return FeedbackFormModel(SettingsModel::appName(), SettingsModel::feedbackTopics(), std::move(submit));
}

TEST(FeedbackFormModel, TheFirstTopicIsChosenWhenTheFormAppears)
{
    struct Case {
        QStringList topics;
        const char* chosen;
        bool picker;
    };
    // Several topics select the first and show a picker; a single topic is selected without a
    // picker; no topics leave the topic empty.
    const Case cases[] = {
        {SettingsModel::feedbackTopics(), "Any / general", true},
        {{QStringLiteral("Birthdays")}, "Birthdays", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // An empty submitter is enough here, since only the topic state is checked.
        FeedbackFormModel form(QStringLiteral("Quellory"), c.topics, {});
        form.appear();
        EXPECT_EQ(form.topic(), QString::fromUtf8(c.chosen));
        EXPECT_EQ(form.showsTopicPicker(), c.picker);
    }

    // A topic set before appear is not overwritten by the default.
    FeedbackFormModel chosen = settingsForm({});
    chosen.setTopic(QStringLiteral("Contacts"));
    chosen.appear();
    EXPECT_EQ(chosen.topic(), QStringLiteral("Contacts")) << "a topic already chosen stays";
}

TEST(FeedbackFormModel, TheHeaderAndPlaceholderFollowTheKind)
{
    FeedbackFormModel form = settingsForm({});
    // A new form starts on add; other shares add's header.
    EXPECT_EQ(form.kind(), Kind::add);
    EXPECT_EQ(form.messageHeader(), QStringLiteral("What would you like?"));
    EXPECT_EQ(form.placeholder(), QStringLiteral("Describe the feature or change…"));
    form.setKind(Kind::fix);
    EXPECT_EQ(form.messageHeader(), QStringLiteral("What's wrong?"));
    EXPECT_EQ(form.placeholder(), QStringLiteral("Describe the problem…"));
    form.setKind(Kind::other);
    EXPECT_EQ(form.messageHeader(), QStringLiteral("What would you like?"));
}

TEST(FeedbackFormModel, OnlyAMessageWithSomethingButWhiteSpaceCanBeSent)
{
    HeldSubmission held;
    struct Case {
        const char* message;
        bool canSend;
    };
    // The no-break space and ideographic space count as blank too; surrounding blanks do not block
    // a message that has other characters.
    const Case cases[] = {{"", false}, {"   ", false}, {" \n\t\n ", false}, {"\u00A0\u3000", false}, {" hi ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FeedbackFormModel form = settingsForm(held.submit());
        form.setMessage(QString::fromUtf8(c.message));
        EXPECT_EQ(form.canSend(), c.canSend);
    }

    // Without a submitter the form is not set up, and send quietly does nothing.
    FeedbackFormModel notSetUp = settingsForm({});
    notSetUp.setMessage(QStringLiteral("hi"));
    EXPECT_FALSE(notSetUp.isSetUp());
    EXPECT_FALSE(notSetUp.canSend()) << "nowhere to send it";
    notSetUp.send();
    EXPECT_FALSE(notSetUp.sending());
}

TEST(FeedbackFormModel, TheTextIsComposedWhenSendIsPressed)
{
    HeldSubmission held;
    FeedbackFormModel form = settingsForm(held.submit());
    form.appear();
    form.setKind(Kind::fix);
    form.setTopic(QStringLiteral("Birthdays"));
    form.setMessage(QStringLiteral(" hi "));
    form.send();
    EXPECT_TRUE(form.sending());
    // The second send while the first is outstanding is ignored, leaving a single recorded text.
    EXPECT_FALSE(form.canSend()) << "one submission at a time";
    form.send();
    ASSERT_EQ(held.texts.size(), 1);

    // These edits come after send and before the outcome, yet the recorded text still shows fix,
    // Birthdays and the untrimmed " hi ". This shows the body is composed once, at send.
    form.setKind(Kind::other);
    form.setTopic(QStringLiteral("Settings"));
    form.setMessage(QStringLiteral("changed"));
    held.finish(std::nullopt);
    EXPECT_EQ(held.texts.first(),
              FeedbackKit::composeBody(QStringLiteral("Quellory"), Kind::fix, QStringLiteral("Birthdays"), QStringLiteral(" hi ")));
}

TEST(FeedbackFormModel, SuccessThanksAndClosesTheFormWithTheMessageGone)
{
    HeldSubmission held;
    FeedbackFormModel form = settingsForm(held.submit());
    QSignalSpy dismissed(&form, &FeedbackFormModel::dismissRequested);
    form.setMessage(QStringLiteral("Dark mode please"));
    form.send();
    held.finish(std::nullopt);
    EXPECT_FALSE(form.sending());
    EXPECT_TRUE(form.sent());
    EXPECT_FALSE(form.failed());
    // Success alone does not dismiss; the thank-you must be acknowledged first, which also empties
    // the message.
    EXPECT_EQ(dismissed.count(), 0) << "the alert is up first";

    form.acknowledgeSent();
    EXPECT_FALSE(form.sent());
    EXPECT_EQ(form.message(), QString());
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(FeedbackFormModel, AFailureKeepsEverythingAndTryAgainSendsTheSameText)
{
    HeldSubmission held;
    FeedbackFormModel form = settingsForm(held.submit());
    form.appear();
    form.setMessage(QStringLiteral("Crash on open"));
    form.send();
    held.finish(QStringLiteral("timed out"));
    EXPECT_FALSE(form.sending());
    EXPECT_TRUE(form.failed());
    EXPECT_FALSE(form.sent());
    EXPECT_EQ(form.message(), QStringLiteral("Crash on open"));

    // Retry resends the text recorded at the first send rather than composing a new one.
    form.retry();
    EXPECT_FALSE(form.failed());
    EXPECT_TRUE(form.sending());
    ASSERT_EQ(held.texts.size(), 2);
    EXPECT_EQ(held.texts.at(1), held.texts.at(0));
    held.finish(QStringLiteral("refused"));

    // Dismissing the failure leaves the typed message, so the user can send again.
    form.dismissFailure();
    EXPECT_FALSE(form.failed());
    EXPECT_FALSE(form.sending());
    EXPECT_EQ(form.message(), QStringLiteral("Crash on open"));
    EXPECT_TRUE(form.canSend());
}

TEST(FeedbackFormModel, AnOutcomeAfterTheFormIsGoneIsDropped)
{
    // The stub lives outside the block so its promise can still be finished after the form is
    // destroyed.
    HeldSubmission held;
    {
        FeedbackFormModel form = settingsForm(held.submit());
        form.setMessage(QStringLiteral("hi"));
        form.send();
    }
    held.finish(std::nullopt); // must not touch the form that is gone
    EXPECT_EQ(held.texts.size(), 1);
}

} // namespace
