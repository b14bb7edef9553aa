"""Smallest use of kalnevora: load the module and show what it offers."""

import kalnevora

print(kalnevora.__doc__)

for enumeration in (kalnevora.StatusType, kalnevora.AggregatorType):
    print()
    print(enumeration.__name__)
    for name, member in enumeration.__members__.items():
        print(f"  {name} = {int(member)}")
