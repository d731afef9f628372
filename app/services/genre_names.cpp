/*
 * Turns genre numbers into names through one fixed table and leaves free text alone. A tag is
 * trimmed, tried as a number in parentheses and otherwise as bare digits; both forms share one
 * strict parser and one bounds-checked look-up. When neither gives a name, the caller's own value
 * comes back with its original spacing. A name's position in the table is its number, so
 * inserting, removing or reordering an entry would rename the genres after it.
 */
#include "genre_names.h"

#include <QHash>

#include <array>

namespace harmora::app {

namespace {

// Index = genre number: the ID3v1 list with the Winamp extensions.
constexpr std::array<const char*, 192> kGenres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    // Winamp extensions
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebop",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "Synthpop",
    "Abstract",
    "Art Rock",
    "Baroque",
    "Bhangra",
    "Big Beat",
    "Breakbeat",
    "Chillout",
    "Downtempo",
    "Dub",
    "EBM",
    "Eclectic",
    "Electro",
    "Electroclash",
    "Emo",
    "Experimental",
    "Garage",
    "Global",
    "IDM",
    "Illbient",
    "Industro-Goth",
    "Jam Band",
    "Krautrock",
    "Leftfield",
    "Lounge",
    "Math Rock",
    "New Romantic",
    "Nu-Breakz",
    "Post-Punk",
    "Post-Rock",
    "Psytrance",
    "Shoegaze",
    "Space Rock",
    "Trop Rock",
    "World Music",
    "Neoclassical",
    "Audiobook",
    "Audio Theatre",
    "Neue Deutsche Welle",
    "Podcast",
    "Indie Rock",
    "G-Funk",
    "Dubstep",
    "Garage Rock",
    "Psybient",
};

// The number of a numbered genre's digits, or -1.
int genreNumber(QStringView digits) {
    // Three digits are enough for the table and keep toInt far from overflow. A year such as
    // "1999" is therefore no genre number and stays text.
    if (digits.isEmpty() || digits.size() > 3) return -1;
    for (const QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9') return -1;
    return digits.toInt();
}

}  // namespace

std::optional<QString> numberedGenreName(int number) {
    // The range test must come before the indexing. The null test covers a table with fewer names
    // than its declared size, whose remaining slots would be null pointers.
    if (number < 0 || number >= int(kGenres.size()) || !kGenres[number]) return std::nullopt;
    return QString::fromUtf8(kGenres[number]);
}

std::optional<QString> normalizeGenre(const std::optional<QString>& genre) {
    if (!genre) return std::nullopt;
    // The view borrows the caller's string without copying, so a returned part of it has to be
    // turned into a QString of its own.
    const QStringView text = QStringView(*genre).trimmed();
    if (text.startsWith(u'(')) {
        const qsizetype close = text.indexOf(u')');
        if (close < 0) return genre;
        // For "(17)", close is 3 and the two characters from index 1 are parsed. "()" gives an
        // empty view, hence -1, and stays unchanged.
        const int number = genreNumber(text.mid(1, close - 1));
        if (number < 0) return genre;
        // "(17)Rock": the text after the number refines it and is the name
        const QStringView refinement = text.mid(close + 1).trimmed();
        // This comes before the table look-up, so the text wins even over an unknown number:
        // "(999)Rock" gives "Rock". It is not itself looked up as a number.
        if (!refinement.isEmpty()) return refinement.toString();
        const std::optional<QString> name = numberedGenreName(number);
        // "(200)" parses but lies past the table, so the tag is kept as written.
        return name ? name : genre;
    }
    // Zero is a valid number ("0" is Blues), so only a negative result means that the text is no
    // number.
    if (const int number = genreNumber(text); number >= 0) {
        const std::optional<QString> name = numberedGenreName(number);
        return name ? name : genre;
    }
    return genre;
}

}  // namespace harmora::app
