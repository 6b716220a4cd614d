// The window as the call script sees it (frmZELComms::Form), without Qt:
// recording boxes, and every caption the window and its button were given.
#pragma once

#include "Boxes.h"
#include "Form.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingForm : public frmZELComms::Form {
public:
    Boxes::RecordingBox command;
    Boxes::RecordingBox status;
    Boxes::RecordingBox detail;
    std::string caption = "ZEL Communications v3.0.1";
    std::vector<std::string> captions;  // every caption set, in order
    std::string dialCaption = "Start";
    std::vector<std::string> dialCaptions;
    int outerHeightTwips = 0;
    int closes = 0;
    bool ending = false;

    Boxes::TextBox& txtCommand() override { return command; }
    Boxes::TextBox& txtStatus() override { return status; }
    Boxes::TextBox& txtDetail() override { return detail; }
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& text) override
    {
        caption = text;
        captions.push_back(text);
    }
    std::string DialCaption() const override { return dialCaption; }
    void SetDialCaption(const std::string& text) override
    {
        dialCaption = text;
        dialCaptions.push_back(text);
    }
    void SetOuterHeightTwips(int twips) override { outerHeightTwips = twips; }
    void Close() override { ++closes; }
    bool Ending() const override { return ending; }
};

}  // namespace testsupport
