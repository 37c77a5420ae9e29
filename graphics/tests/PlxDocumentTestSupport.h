#pragma once

// Documents for the view, page and layer tests: a view with one page of a
// known size, layers placed on it, distinct handle cursors, and the saved
// XML of a document as bytes.

#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxView.h"
#include "graphics/PlxXml.h"

#include <gtest/gtest.h>

// Handle style i answers cursor 100 + i, so a test can tell every handle.
inline void NumberCorners(TPlxView& View)
{
    for (int i = 0; i < TPlxView::CornerCount; ++i)
        View.GetCorner(i)->Cursor = 100 + i;
}

// A view of Width x Height buffer pixels with one selected page of
// PageW x PageH without a border, so page and screen coordinates meet at
// scale Width / PageW.
inline TPlxOwned<TPlxView> MakeView(int Width, int Height, float PageW, float PageH, bool Border = false)
{
    auto view = PlxCreate<TPlxView>();
    NumberCorners(*view);
    view->Empty();
    auto* page = static_cast<TPlxPage*>(view->GetActivePage());
    page->SetBorderEnable(Border);
    page->SetLocation({0, 0, PageW, PageH});
    view->Resize(Width, Height);
    return view;
}

inline TPlxPage* ActivePage(TPlxView& View)
{
    return static_cast<TPlxPage*>(View.GetActivePage());
}

// A layer of class T on the view's active page at Rect.
template <class T> T* AddLayer(TPlxView& View, const TFloatRect& Rect)
{
    auto* layer = TPlxObject::Create<T>(ActivePage(View));
    layer->SetLocation(Rect);
    return layer;
}

// As text, so that a failed comparison shows the document.
inline std::string SavedDocument(TPlxObject4& Object)
{
    TPlxXml xml;
    EXPECT_TRUE(Object.Save(&xml, nullptr));
    return xml.SaveToBytes().toStdString();
}
