#pragma once

#include "ui/render/Form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace pelorbank::ui::render
{
// A form prints as its name in a parameterised test's listing.
inline void PrintTo (Form form, std::ostream* os) { *os << nameOf (form); }
}

namespace pelorbank::test
{
// Every drawing form, the plain one first: the table each fast route's
// comparison with the plain drawing runs through. A form this build or
// processor lacks is skipped, not left out, so the listing stays the same.
inline auto drawingForms()
{
    using ui::render::Form;
    return ::testing::Values (Form::plain, Form::lanes128, Form::lanes256);
}

inline std::string drawingFormName (const ::testing::TestParamInfo<ui::render::Form>& info)
{
    return ui::render::nameOf (info.param);
}

// A test drawing in the form it is given, on this thread, for as long as it
// runs; skipped where that form is not to be had.
template <typename Base = ::testing::Test>
class InDrawingForm : public Base, public ::testing::WithParamInterface<ui::render::Form>
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        const auto forms = ui::render::availableForms();
        if (std::find (forms.begin(), forms.end(), form()) == forms.end())
            GTEST_SKIP() << ui::render::nameOf (form()) << " is not to be had here";
        drawing.emplace (form());
    }

    void TearDown() override
    {
        drawing.reset();
        Base::TearDown();
    }

    ui::render::Form form() const { return GetParam(); }

private:
    std::optional<ui::render::UseForm> drawing;
};
}
