"""A stateful stand-in for the Korvella service, for end-to-end tests and the demo.

The package is written from the service's wire contract alone and shares no code with
the C++ client, so that a misreading on one side shows up as a failure on the other.
"""
