// Conversions and operators whose results are easy to get wrong.
DefinitionBlock ("", "DSDT", 2, "ZOMEK", "CONVERT", 1)
{
    Device (\_SB.DEV1) { Name (_HID, "ZOM0001") }
    Name (NI, 0)
    Name (NB, Buffer (2) {})
    Name (NS, "abcd")
    Name (NC, 0)

    Method (TH1) { Return (ToHexString (0x1F)) }
    Method (TH2) { Return (ToHexString (Buffer () { 1, 0xAB })) }
    Method (TC1) { Return (Concatenate ("x", 5)) }
    Method (TC2) { Return (Concatenate (5, "7")) }
    Method (TC3) { Return (Concatenate (Buffer () { 1 }, 2)) }
    Method (TM1) { Return (Match (Package () { 1, 5, 9 }, MGT, 4, MTR, 0, 0)) }
    Method (TM2) { Return (Match (Package () { 1, 5, 9 }, MEQ, 4, MTR, 0, 0)) }
    Method (TMD) { Return (Mod (17, 5)) }
    Method (TB1) { Return (ToBCD (1234)) }
    Method (TB2) { Return (FromBCD (0x99)) }
    Method (TIS) { Return (DerefOf (Index ("abc", 1))) }
    Method (TDS) { Return (ToDecimalString (Buffer () { 1, 2 })) }
    Method (TTS) { Return (ToString (Buffer () { 0x41, 0x42 }, 1)) }
    Method (TCR)
    {
        Return (ConcatenateResTemplate (ResourceTemplate () { IO (Decode16, 0x60, 0x60, 1, 1) },
                                        ResourceTemplate () { IRQNoFlags () { 1 } }))
    }
    Method (TSI)
    {
        NI = "1F"
        Return (NI)
    }
    Method (TSB)
    {
        NB = 0x12345678
        Return (NB)
    }
    Method (TSS)
    {
        NS = 0x1F
        Return (NS)
    }
    Method (TSH) { Return (ShiftLeft (1, 64)) }
    Method (TOB) { Return (ObjectType (\_SB.DEV1) * 100 + ObjectType (TSH)) }
    Method (TCO)
    {
        CopyObject (Buffer () { 1, 2 }, NC)
        Return (ObjectType (NC))
    }
    Method (TTI) { Return (ToInteger (Buffer () { 1, 2, 3 })) }
    Method (TTB) { Return (ToBuffer (0x0102)) }
    Method (TLE) { Return (("abc" == "abc") && !("abc" == "abcd") && ("abcd" > "abc")) }
    Method (TIN) { Return ("0x10" + 1) }
    Method (TNO) { Return (Not (0)) }
    Method (TFL) { Return (FindSetLeftBit (0) + FindSetRightBit (0)) }
    Method (TBS)
    {
        Local0 = Buffer (4) { 1, 2, 3, 4 }
        Local0[2] = 0x99
        Return (Local0)
    }
    Method (TSX)
    {
        Local0 = "abc"
        Local0[1] = 0x5A
        Return (Local0)
    }
    Method (TDE) { Return (ToDecimalString ("12")) }
    Method (TMI) { Return (Mid (Buffer () { 1, 2, 3, 4 }, 2, 10)) }
    Name (VP3, Package (3) { 1 })
    Method (TVP) { Return (SizeOf (VP3)) }
}
