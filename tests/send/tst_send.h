/*
 * Declares one Qt Test object whose tests are defined across several source files. Qt Test runs
 * the private slots in declaration order; a slot ending in _data fills the table for the slot of
 * the same name, which then runs once per row. Rename the two together, or the test's QFETCH finds
 * no data. The plain private functions are helpers, not run as tests.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

// The send module: escaping, activation of the target, and the senders that type
// macros, files, the clipboard and the canned blocks.
class TestSend final : public QObject {
    Q_OBJECT

private slots:
    // Called by Qt Test before each test function, and again before each row of a data-driven one.
    void init();

    // tst_escaping.cpp
    void escapesSpecials_data();
    void escapesSpecials();
    void malformedKeyStringTypesNothing();

    // tst_targetactivation.cpp
    void activatesTarget_data();
    void activatesTarget();
    void ofSeveralMatchesTheOneFocusedLastIsActivated_data();
    void ofSeveralMatchesTheOneFocusedLastIsActivated();

    // tst_textsender.cpp
    void sendsMacro_data();
    void sendsMacro();
    void lineBreaksTypeEnterOrShiftEnter_data();
    void lineBreaksTypeEnterOrShiftEnter();
    void nothingComesBetweenTheLinesOfOneMessage_data();
    void nothingComesBetweenTheLinesOfOneMessage();
    void fileMacroTypesEveryLineAndPausesEveryFifth_data();
    void fileMacroTypesEveryLineAndPausesEveryFifth();
    void fileAnnouncesItsUncommonCharactersBeforeTyping();
    void fileMacroPathIsTakenUntrimmed();
    void fileMacroThatCannotBeReadEndsQuietly_data();
    void fileMacroThatCannotBeReadEndsQuietly();
    void readsFileLines_data();
    void readsFileLines();
    void longLinesKeepEveryCharacterAcrossPieces_data();
    void longLinesKeepEveryCharacterAcrossPieces();
    void longClipboardKeepsEveryCharacterAcrossPieces_data();
    void longClipboardKeepsEveryCharacterAcrossPieces();
    void emptyFileRaisesTargetAndTypesNothing();
    void pauseLetsOtherCommandsRunButNotASecondFile();
    void fileSendStopsWhenTyping_data();
    void fileSendStopsWhenTyping();
    void fileEndsWhereItEndedWhenTheSendBegan_data();
    void fileEndsWhereItEndedWhenTheSendBegan();
    void pastesClipboard_data();
    void pastesClipboard();
    void unreachableTargetTypesNothing_data();
    void unreachableTargetTypesNothing();

    // tst_sendcontrol.cpp
    void longTextIsTypedInChunks_data();
    // The final Enter counts as an action too: a macro of ChunkActions - 1 characters fills one
    // call, and one more character makes two calls with one pause between.
    void longTextIsTypedInChunks();
    void stopEndsTheSend_data();
    void stopEndsTheSend();
    void commandsWaitForTheKeyStringUnderWay();
    void fileStaysWithItsWindow_data();
    void fileStaysWithItsWindow();
    void whatIsNoTextIsNotTyped_data();
    void whatIsNoTextIsNotTyped();
    // Two lines of 600 KiB take 1,228,802 bytes with their line ends, past the 1,048,576 of a
    // mebibyte, so the accented letter after them is typed but not announced.
    void lookAheadStopsAfterAMebibyte();
    // The macro's 4 * ChunkActions - 1 characters and Enter make four chunks, so its three pauses
    // read 25%, 50% and 75%; sleeping in the first makes the progress visible from the second.
    void progressIsShownWhileSending();
    void waitsLetEventsRunAndEndAtStop_data();
    void waitsLetEventsRunAndEndAtStop();
    void stopSaysWhy_data();
    void stopSaysWhy();

    // tst_cannedblocks.cpp
    void quickBioWithEmptyStoreTypesDefaults();
    void quickBioTypesStoredValuesLiterally_data();
    void quickBioTypesStoredValuesLiterally();
    void quickBioReadsTheStoreAtEachUse();
    void spreadBlockLayout();

    // tst_chatlimits.cpp
    void pacerGivesTurns_data();
    void pacerGivesTurns();
    void splitterCutsLongLines_data();
    void splitterCutsLongLines();
    void longLineSplitKeepsEveryCharacter_data();
    void longLineSplitKeepsEveryCharacter();
    void handWrittenSplitLengthsFloodNoChat_data();
    void handWrittenSplitLengthsFloodNoChat();
    void oneMessageIsOneLineOfTheChat_data();
    void oneMessageIsOneLineOfTheChat();
    void pacedSendsWaitTheirTurn_data();
    void pacedSendsWaitTheirTurn();
    void waitForTheChatEndsOrGoesOn_data();
    void waitForTheChatEndsOrGoesOn();

private:
    void pauseLetsOtherCommandsRun(bool watching);
    QString writeFile(const QString &name, const QByteArray &bytes);

    // Lives as long as the test object, so paths made under it outlast a single test.
    QTemporaryDir m_dir;
};
