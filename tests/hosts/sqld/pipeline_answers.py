#!/usr/bin/env python3
"""Reads a response of sqld's HTTP pipeline API (/v2/pipeline) on standard
input and prints each statement's outcome: its rows, columns joined with '|',
or `error: MESSAGE` as the client is told it."""

import json
import sys


def value_text(value):
    return "NULL" if value["type"] == "null" else str(value["value"])


for result in json.load(sys.stdin)["results"]:
    if result["type"] == "error":
        print("error: " + result["error"]["message"])
    elif result["response"]["type"] == "execute":
        for row in result["response"]["result"]["rows"]:
            print("|".join(value_text(value) for value in row))
