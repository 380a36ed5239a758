#pragma once
// A test program that paints text needs a QGuiApplication for its fonts, and
// it must be gone before the program's static objects are: a test
// environment makes it before the first test and ends it after the last.
// Include this header in one source file of the test program.

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class GuiApplication : public ::testing::Environment {
public:
    void SetUp() override { FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv); }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "quillmark_test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
};

inline const auto* const kGuiApplication = ::testing::AddGlobalTestEnvironment(new GuiApplication);

} // namespace qm::test
