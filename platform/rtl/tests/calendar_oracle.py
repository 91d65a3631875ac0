#!/usr/bin/env python3
"""The calendar of the years 1 to 9999 from Python's datetime module.

One line per year: the year, 1 when it is a leap year, the day number of
1 January counted from 30.12.1899, the weekday of 1 January (1 = Sunday)
and the lengths of its twelve months. Every day of the year follows from
these: day numbers and weekdays run on by one per day.
"""
import calendar
import datetime

DAY_ZERO = datetime.date(1899, 12, 30).toordinal()

lines = []
for year in range(1, 10000):
    jan1 = datetime.date(year, 1, 1)
    lengths = [calendar.monthrange(year, m)[1] for m in range(1, 13)]
    weekday = jan1.isoweekday() % 7 + 1
    lines.append(" ".join(map(str, [year, int(calendar.isleap(year)),
                                    jan1.toordinal() - DAY_ZERO, weekday] + lengths)))
print("\n".join(lines))
