// SPDX-License-Identifier: MIT

#pragma once

// The Russian texts, as Windows-1251 bytes. They reach the console only through
// WriteCyrillic, which turns them into code page 866.

// "Элементы массива из случайных чисел:"
inline constexpr char HeaderText[] =
    "\xDD\xEB\xE5\xEC\xE5\xED\xF2\xFB \xEC\xE0\xF1\xF1\xE8\xE2\xE0 \xE8\xE7 "
    "\xF1\xEB\xF3\xF7\xE0\xE9\xED\xFB\xF5 \xF7\xE8\xF1\xE5\xEB:";

// "Максимальный элемент массива: "
inline constexpr char MaximumLabel[] =
    "\xCC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xFB\xE9 \xFD\xEB\xE5\xEC\xE5\xED\xF2 "
    "\xEC\xE0\xF1\xF1\xE8\xE2\xE0: ";

// " его индекс - "
inline constexpr char PositionLabel[] = " \xE5\xE3\xEE \xE8\xED\xE4\xE5\xEA\xF1 - ";

// "генератор случайных чисел дал несколько максимальных элементов в массиве"
inline constexpr char SeveralMaximaText[] =
    "\xE3\xE5\xED\xE5\xF0\xE0\xF2\xEE\xF0 \xF1\xEB\xF3\xF7\xE0\xE9\xED\xFB\xF5 "
    "\xF7\xE8\xF1\xE5\xEB \xE4\xE0\xEB \xED\xE5\xF1\xEA\xEE\xEB\xFC\xEA\xEE "
    "\xEC\xE0\xEA\xF1\xE8\xEC\xE0\xEB\xFC\xED\xFB\xF5 \xFD\xEB\xE5\xEC\xE5\xED\xF2\xEE\xE2 "
    "\xE2 \xEC\xE0\xF1\xF1\xE8\xE2\xE5";

// The listing line for position 7 holding 23 reads "Massiv[7]=23".
inline constexpr char ListingOpen[] = "Massiv[";
inline constexpr char ListingClose[] = "]=";

// CR LF on every platform: the streams are byte-exact, nothing translates it.
inline constexpr char LineBreak[] = "\r\n";
