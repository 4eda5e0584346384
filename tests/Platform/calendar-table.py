#!/usr/bin/env python3
# Writes CalendarTable.h: days of the proleptic Gregorian calendar as Python's datetime counts
# them (day number from 30 December 1899, ISO weekday, leap year), around the start of every
# century, the calendar's ends, the 1582 reform and the system's 1601 limit.
# Run: python3 tests/Platform/calendar-table.py > tests/Platform/CalendarTable.h
import calendar
import datetime

EPOCH = datetime.date(1899, 12, 30).toordinal()


def days_around(year):
    """The last days of the year before and the first of this one, and its end of February."""
    out = []
    if year > 1:
        out += [datetime.date(year - 1, 12, 31)]
    out += [datetime.date(year, 1, 1), datetime.date(year, 2, 28)]
    if calendar.isleap(year):
        out += [datetime.date(year, 2, 29)]
    out += [datetime.date(year, 3, 1)]
    return out


dates = set()
for century in range(0, 10000, 100):
    dates.update(days_around(max(century, 1)))
for year in (4, 1582, 1600, 1601, 1899, 1900, 2000, 2024, 9999):
    dates.update(days_around(year))
dates.update([datetime.date(1582, 10, 4), datetime.date(1582, 10, 15), datetime.date(1899, 12, 29),
              datetime.date(1899, 12, 30), datetime.date(1899, 12, 31), datetime.date(9999, 12, 31),
              datetime.date(1, 1, 2)])

print("// Made by calendar-table.py from Python's datetime; do not edit.")
print("// {Year, Month, Day, day number, ISO weekday (1 Monday), leap year}")
print("#pragma once")
print()
print("struct TCalendarDay")
print("{")
print("  int Year, Month, Day;")
print("  int Number;")
print("  int Weekday;")
print("  bool Leap;")
print("};")
print()
print("inline constexpr TCalendarDay CalendarTable[] = {")
for d in sorted(dates):
    print("    {%d, %d, %d, %d, %d, %s}," % (d.year, d.month, d.day, d.toordinal() - EPOCH, d.isoweekday(),
                                          "true" if calendar.isleap(d.year) else "false"))
print("};")
