// Process-wide objects created by static initialisation before sc_main runs.
