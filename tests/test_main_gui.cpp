#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // a private runtime folder: the windows under test list the simulators this program starts,
    // never those that other test programs running beside it announce
    QTemporaryDir runtime;
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // the runs the tests make (and the programs they start) are kept in a history of their own,
    // never in the user's, when the test is run without CTest's setting
    QTemporaryDir history;
    if (!qEnvironmentVariableIsSet("LORA_HISTORY_DB") && history.isValid())
        qputenv("LORA_HISTORY_DB", history.filePath("history.db").toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
