// A table that AML loads from memory.
DefinitionBlock ("", "SSDT", 2, "ZOMEK", "DYNAMIC", 1)
{
    Name (\DYN1, 0x77)
}
