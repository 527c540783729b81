#include "intro/pages.h"

namespace intro {

// Every row is 20 characters of the font's map; dots fill the names out to the row's end.
const Page kPages[kPageCount] = {
    {{"      Beware !      ", "  Thiz file passed  ", " another ZARN board "}},
    {{"  Zarn Group comes  ", " with the following ", "   Elite boardz:    "}},
    {{"Frost Byte BBS......", ".................WHQ", "+49-30-5550-101....."}},
    {{"Neon Harbour........", "........Member Board", "+49-40-5550-202....."}},
    {{"Iron Lotus..........", "...........Dist Site", "+49-89-5550-303....."}},
    {{"Silent Circuit......", "...........Dist site", "+49-69-5550-404....."}},
    {{"Black Orchid........", "...........Dist site", "Where bits bloom!..."}},
    {{"Static Dreams.......", "...........Dist site", "+49-221-5550-505...."}},
    {{"Outer Rim BBS.......", "...........Dist site", "+49-711-5550-606...."}},
    {{" Register-Site for  ", "   ZARN RA-tools:   ", "   Frost Byte BBS   "}},
    {{nullptr, "Memberz of ZARN are:", nullptr}},
    {{"Quasar..............", ".....Coder and Sysop", "of the WHQ.........."}},
    {{"Nibbler.............", "...............Coder", "...................."}},
    {{"Pixelwitch..........", "............Ansi,VGA", "...................."}},
    {{"Lynx................", ".....Ascii and Sysop", "of the member board."}},
    {{"Tremolo.............", "...............Sound", "...................."}},
    {{"Bitrot..............", "...............Coder", "...................."}},
    {{"If you like to join ", "............Call WHQ", "Frost Byte BBS......"}},
    {{"Greetz jump out with", "thiz little intro to", "...................."}},
    {{nullptr, "Nova,Pulse,Kraft,Ion", nullptr}},
    {{"  Creditz for thiz  ", "     lamerwork:     ", "...................."}},
    {{"Adlib player:Nibbler", "Other code:...Quasar", "Music:.......Tremolo"}},
    {{"Logo:.....Pixelwitch", "Thanx to all users!!", "Mods:.........Bitrot"}},
    {{nullptr, "Font: $ by Lynx.....", nullptr}},
    {{"....................", "! Text repeats now !", "...................."}},
};

}  // namespace intro
