#pragma once
// The named weight and width classes of instances with their OS/2 numbers: read by the feature
// writer (usWeightClass, usWidthClass) and offered by Font Info.
#include <QList>
#include <QPair>
#include <QString>

// Name → number, in ascending order of the number (names of one number in table order).
const QList<QPair<QString, int>>& VQWeightClasses();
const QList<QPair<QString, int>>& VQWidthClasses();
// The number of a class name; `fallback` for a name the table lacks.
int VQWeightClassValue(const QString& name, int fallback = 400);
int VQWidthClassValue(const QString& name, int fallback = 5);
