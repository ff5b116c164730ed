// Declares a name that the DSDT uses before it exists.
DefinitionBlock ("", "SSDT", 2, "ZOMEK", "LATE", 1)
{
    Name (\_SB.LATE, 9)
}
