#pragma once

// Documents in the paint tests: an object saved to bytes and loaded back.

#include "graphics/PlxObjectEx.h"
#include "graphics/PlxXml.h"

#include <gtest/gtest.h>

inline QByteArray Saved(TPlxObject4& Object, TPlxPacked* Pack = nullptr)
{
    TPlxXml xml;
    EXPECT_TRUE(Object.Save(&xml, Pack));
    return xml.SaveToBytes();
}

inline bool LoadInto(TPlxObject4& Object, const QByteArray& Document)
{
    TPlxXml xml;
    return xml.LoadFromBytes(Document) && Object.Load(&xml, nullptr);
}

// A new object of class T loaded from Document (a failed load fails the test).
template <class T> TPlxOwned<T> Loaded(const QByteArray& Document)
{
    auto object = PlxCreate<T>();
    EXPECT_TRUE(LoadInto(*object, Document)) << Document.toStdString();
    return object;
}
