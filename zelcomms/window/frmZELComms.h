// The program's window, frmZELComms, in Qt Widgets: the controls of the
// design at their places (in twips, 15 to a pixel), the serial control
// MSComm, and the handlers. The call script, the Start button's tries and
// the start-up procedure are plain C++ (DialZEL.h, StartUp.h) and reach the
// window through Form.
//
// Waiting. A call runs inside the Start button's click handler and waits by
// pumping events, so the same handler runs again, re-entered, when the
// button is pressed during the call (it then reads "Abort"). A close request
// during a call does not destroy anything: it aborts the call like the Abort
// button and hides the window; the window unloads once the call has unwound.
#pragma once

#include "Form.h"
#include "QtTextBox.h"
#include "commcontrol.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {
class SerialPort;
}

namespace frmZELComms {

class Window final : public QWidget, public Form {
public:
    // With `comm` absent the window has its own serial control; tests hand
    // in a scripted one.
    explicit Window(platform::CommControl* comm = nullptr);
    ~Window() override;

    // Shows the window, centred on the screen; the load event runs first.
    void Show();

    // Form
    Boxes::TextBox& txtCommand() override { return *txtCommandBox_; }
    Boxes::TextBox& txtStatus() override { return *txtStatusBox_; }
    Boxes::TextBox& txtDetail() override { return *txtDetailBox_; }
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;
    std::string DialCaption() const override;
    void SetDialCaption(const std::string& caption) override;
    void SetOuterHeightTwips(int twips) override;
    void Close() override;
    bool Ending() const override { return ending_; }

    // The program is told to end (a signal): aborts a running call like the
    // Abort button and closes the window.
    void EndRun();
    // True once Form_Unload has run.
    bool Unloaded() const { return unloaded_; }
    // Runs after the unload: the program's event loop ends there.
    std::function<void()> onUnload;

    // The controls, for the window's tests.
    QPushButton* cmdDialButton() const { return cmdDial_; }
    QPushButton* Command1Button() const { return command1_; }
    QLineEdit* txtStatusEdit() const { return txtStatus_; }
    QLineEdit* txtCommandEdit() const { return txtCommand_; }
    QPlainTextEdit* txtDetailEdit() const { return txtDetail_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void cmdDialClicked();
    void PrintStep(const std::string& shown, const std::string& next);
    void Command1_Click();
    void Form_Load();
    void Form_Unload();
    void MSComm_OnComm();
    void txtDetail_Change();
    bool CallRunning() const;
    void FitOuterHeight();

    std::unique_ptr<platform::SerialPort> ownPort_;
    platform::CommControl* MSComm_;

    QLineEdit* txtStatus_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QPushButton* cmdDial_ = nullptr;
    QLineEdit* txtCommand_ = nullptr;
    QLabel* Label1_ = nullptr;
    QPlainTextEdit* txtDetail_ = nullptr;
    QPushButton* command1_ = nullptr;

    std::unique_ptr<QtTextBox> txtStatusBox_;
    std::unique_ptr<QtTextBox> txtCommandBox_;
    std::unique_ptr<QtTextBox> txtDetailBox_;

    bool ending_ = false;
    bool unloaded_ = false;
    int outerHeightTwips_ = 0;  // set by SetOuterHeightTwips; 0: the design's client height
};

// Twips to pixels: 15 twips to a pixel.
constexpr int Pixels(int twips) { return twips / 15; }

}  // namespace frmZELComms
