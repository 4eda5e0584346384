/*
 * Holds the fixed genre table with its number lookups, and two lists that users can extend, one of
 * genres and one of moods. Each extendable list is loaded from a text file, falls back to
 * predefined entries when loading fails, and is written back whenever a new value is added. Genre
 * listings merge the fixed table with the user's genres, while mood listings come from the mood
 * list alone. The two list objects are shared static state, created and freed by the start-up and
 * shutdown functions at the end, so the moods can be initialised or extended only between those
 * calls.
 */
#include "WUZ.PredefinedValues.h"

#include "VYR.Utils.Strings.h"
#include "WUZ.Tags.h"

VYR_IMPLEMENT_CLASS(TWUZCustomValues, TObject)
VYR_IMPLEMENT_CLASS_F(TWUZCustomGenres, TWUZCustomValues, &PlainFactory<TWUZCustomGenres>)
VYR_IMPLEMENT_CLASS_F(TWUZMoodValues, TWUZCustomValues, &PlainFactory<TWUZMoodValues>)

namespace
{

// As the tag formats number them; every character counts ("Top " ends in a space).
const wchar_t* const Genres[TWUZGenres::GenreCount] = {L"Blues", L"Classic Rock", L"Country", L"Dance",
    L"Disco", L"Funk", L"Grunge", L"Hip-Hop", L"Jazz", L"Metal", L"New Age", L"Oldies", L"Other", L"Pop", L"R&B",
    L"Rap", L"Reggae", L"Rock", L"Techno", L"Industrial", L"Alternative", L"Ska", L"Death Metal", L"Pranks",
    L"Soundtrack", L"Euro-Techno", L"Ambient", L"Trip-Hop", L"Vocal", L"Jazz+Funk", L"Fusion", L"Trance",
    L"Classical", L"Instrumental", L"Acid", L"House", L"Game", L"Sound Clip", L"Gospel", L"Noise",
    L"AlternRock", L"Bass", L"Soul", L"Punk", L"Space", L"Meditative", L"Instrumental Pop",
    L"Instrumental Rock", L"Ethnic", L"Gothic", L"Darkwave", L"Techno-Industrial", L"Electronic", L"Pop-Folk",
    L"Eurodance", L"Dream", L"Southern Rock", L"Comedy", L"Cult", L"Gangsta", L"Top ", L"Christian Rap",
    L"Pop/Funk", L"Jungle", L"Native American", L"Cabaret", L"New Wave", L"Psychedelic", L"Rave",
    L"Showtunes", L"Trailer", L"Lo-Fi", L"Tribal", L"Acid Punk", L"Acid Jazz", L"Polka", L"Retro", L"Musical",
    L"Rock & Roll", L"Hard Rock", L"Folk", L"Folk-Rock", L"National Folk", L"Swing", L"Fast Fusion",
    L"Bebob Jazz", L"Latin", L"Revival", L"Celtic", L"Bluegrass", L"Avantgarde", L"Gothic Rock",
    L"Progressive Rock", L"Psychedelic Rock", L"Symphonic Rock", L"Slow Rock", L"Big Band", L"Chorus",
    L"Easy Listening", L"Acoustic", L"Humour", L"Speech", L"Chanson", L"Opera", L"Chamber Music", L"Sonata",
    L"Symphony", L"Booty Bass", L"Primus", L"Porn Groove", L"Satire", L"Slow Jam", L"Club", L"Tango",
    L"Samba", L"Folklore", L"Ballad", L"Power Ballad", L"Rhythmic Soul", L"Freestyle", L"Duet", L"Punk Rock",
    L"Drum Solo", L"A capella", L"Euro-House", L"Dance Hall", L"Goa", L"Drum & Bass", L"Club-House",
    L"Hardcore", L"Terror", L"Indie", L"BritPop", L"Negerpunk", L"Polsk Punk", L"Beat",
    L"Christian Gangsta Rap", L"Heavy Metal", L"Black Metal", L"Crossover", L"Contemporary Christian",
    L"Christian Rock", L"Merengue", L"Salsa", L"Thrash Metal", L"Anime", L"JPop", L"Synthpop"};

} // namespace

// Used only when the genre file cannot be loaded. A name that is also in the fixed table would be
// dropped again by the removal pass in Initialize.
const wchar_t* const TWUZCustomGenres::PredefinedGenres[PredefinedGenreCount] = {L"Atmospheric", L"Chillout",
    L"Dark Ambient", L"Dark Folk", L"Doom Metal", L"Downtempo", L"Dream Pop", L"Drone", L"Dub", L"Experimental",
    L"Gothic Metal", L"IDM", L"Krautrock", L"Lounge", L"Mainstream", L"Martial", L"Neoclassical", L"Neofolk",
    L"Piano", L"Pop-Rock", L"Post-Rock", L"Post-Punk", L"Rockablliy", L"Romantic", L"Russian", L"Russian Rock",
    L"Shoegaze", L"Soft Rock", L"Space Rock", L"Surf Rock", L"Symphonic Metal", L"Witch House", L"World Music"};

const wchar_t* const TWUZMoodValues::PredefinedValues[PredefinedValueCount] = {L"Angry", L"Groovy", L"Happy",
    L"Party", L"Quirky", L"Rockin", L"Sad", L"Soothing", L"Spooky", L"Sunday Brunch", L"Trippy", L"Work"};

TWUZCustomGenres* TWUZGenres::FCustomGenres = nullptr;
TWUZMoodValues* TWUZMoods::FValues = nullptr;

// ---------------------------------------------------------------------------------------------
// TWUZCustomValues

TWUZCustomValues::TWUZCustomValues()
{
  FValues = New<TVYRStringList>();
  FValues->SetIgnoreCase(false);
}

// Nothing is saved here, because AddCore has already written each addition.
TWUZCustomValues::~TWUZCustomValues()
{
  FreeAndNil(FValues);
}

// With this default nothing is filtered out; a derived class overrides it to keep values it gets
// from elsewhere out of the list.
bool TWUZCustomValues::IsBuiltInValue(const String&)
{
  return false;
}

void TWUZCustomValues::PopulatePredefinedValues(TVYRStringList*) {}

// Sets the file that later additions are saved to. The fallback entries are not written at this
// point; they reach the file with the first value added.
void TWUZCustomValues::Initialize(const String& AFileName)
{
  FFileName = AFileName;
  if (!FValues->LoadFromFile(AFileName))
  {
    // Drops whatever a failed load may have left, so that the predefined values start from an
    // empty list.
    FValues->Clear();
    PopulatePredefinedValues(FValues);
  }
  // Runs backwards because a deletion moves the later entries down. With built-in values at 2 and
  // 3, a forward loop would delete 2 and then step over the one that moved into its place.
  for (int32_t i = FValues->GetCount() - 1; i >= 0; --i)
    if (IsBuiltInValue(FValues->GetString(i)))
      FValues->Delete(i);
}

// The text may hold several values; each goes through AddCore separately, so two new values mean
// two sorts and two saves.
void TWUZCustomValues::CheckAdd(const String& AText)
{
  TagsEnumValues(AText, true, [this](const String& AValue) { AddCore(AValue); });
}

void TWUZCustomValues::AddCore(const String& AValue)
{
  // Empty, already listed and built-in values end here, which also spares the file a needless
  // rewrite.
  if (AValue.empty() || FValues->IndexOf(AValue) >= 0 || IsBuiltInValue(AValue))
    return;
  FValues->Add(AValue);
  FValues->SortLogical();
  SaveChanges();
}

bool TWUZCustomValues::SaveChanges()
{
  // Without a file name the list lives in memory only, and that counts as success.
  if (FFileName.empty())
    return true;
  return FValues->SaveToFile(FFileName);
}

// ---------------------------------------------------------------------------------------------
// TWUZCustomGenres, TWUZMoodValues

bool TWUZCustomGenres::IsBuiltInValue(const String& AValue)
{
  // Keeps the fixed genres out of the user's list, so the merged listing in TWUZGenres::Enum does
  // not show them twice.
  return TWUZGenres::GetGenreID(AValue) >= 0;
}

void TWUZCustomGenres::PopulatePredefinedValues(TVYRStringList* AList)
{
  for (const wchar_t* genre : PredefinedGenres)
    AList->Add(genre);
}

void TWUZMoodValues::PopulatePredefinedValues(TVYRStringList* AList)
{
  for (const wchar_t* mood : PredefinedValues)
    AList->Add(mood);
}

// ---------------------------------------------------------------------------------------------
// TWUZGenres

String TWUZGenres::GetGenreByID(int32_t AIndex)
{
  // Any index outside the table gives an empty string, including the -1 that GetGenreID returns
  // for an unknown name.
  return AIndex >= 0 && AIndex < GenreCount ? String(Genres[AIndex]) : String();
}

// The result is the position in the fixed table, so "Blues" gives 0 and "Country" gives 2. User
// genres have no number and give -1, as does an empty name.
int32_t TWUZGenres::GetGenreID(const String& AName)
{
  if (AName.empty())
    return -1;
  for (int32_t i = 0; i < GenreCount; ++i)
    if (vySameText(AName, Genres[i]))
      return i;
  return -1;
}

// AIndex is overwritten even on failure, when it becomes -1.
bool TWUZGenres::TryGetGenreID(const String& AName, int32_t& AIndex)
{
  AIndex = GetGenreID(AName);
  return AIndex >= 0;
}

int32_t TWUZGenres::CalcCount(bool AWithUserGenres)
{
  return GenreCount + (AWithUserGenres && FCustomGenres ? FCustomGenres->GetCount() : 0);
}

void TWUZGenres::Enum(const TWUZValueEnumProc& AProc, bool AWithUserGenres)
{
  if (!AProc)
    return;
  // The values are gathered in a temporary list so that both sources can be sorted together. AProc
  // therefore runs over a copy, and adding a user genre from within it does not disturb the loop.
  auto* list = New<TVYRStringList>();
  TFreeGuard guard(list);
  list->SetCapacity(CalcCount(AWithUserGenres));
  if (AWithUserGenres && FCustomGenres)
    for (int32_t i = 0; i < FCustomGenres->GetCount(); ++i)
      list->Add(FCustomGenres->GetValue(i));
  for (const wchar_t* genre : Genres)
    list->Add(genre);
  list->SortLogical();
  for (int32_t i = 0; i < list->GetCount(); ++i)
    AProc(list->GetString(i));
}

void TWUZGenres::Enum(TVYRStringList* AList, bool AWithUserGenres)
{
  AList->BeginUpdate();
  // Ends the update on every way out, including an exception while the list is being filled.
  TLeaveGuard update([AList] { AList->EndUpdate(); });
  AList->Clear();
  Enum([AList](const String& AValue) { AList->Add(AValue); }, AWithUserGenres);
}

// ---------------------------------------------------------------------------------------------
// TWUZMoods

void TWUZMoods::Initialize(const String& AFileName)
{
  FValues->Initialize(AFileName);
}

void TWUZMoods::CheckAdd(const String& AText)
{
  FValues->CheckAdd(AText);
}

void TWUZMoods::Enum(const TWUZValueEnumProc& AProc)
{
  if (!AProc || !FValues)
    return;
  // Walks the live list, unlike the genre listing: AProc must not add moods, since an addition
  // sorts the list again and shifts the entries under the index.
  for (int32_t i = 0; i < FValues->GetCount(); ++i)
    AProc(FValues->GetValue(i));
}

void TWUZMoods::Enum(TVYRStringList* AList)
{
  AList->BeginUpdate();
  TLeaveGuard update([AList] { AList->EndUpdate(); });
  AList->Clear();
  AList->SetCapacity(FValues->GetCount());
  Enum([AList](const String& AValue) { AList->Add(AValue); });
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void WUZ_PredefinedValues_TWUZGenres_ClassConstructor()
{
  TWUZGenres::FCustomGenres = New<TWUZCustomGenres>();
}

// The pointer is cleared as well, so genre counts and listings made afterwards fall back to the
// fixed table.
void WUZ_PredefinedValues_TWUZGenres_ClassDestructor()
{
  FreeAndNil(TWUZGenres::FCustomGenres);
}

void WUZ_PredefinedValues_TWUZMoods_ClassConstructor()
{
  TWUZMoods::FValues = New<TWUZMoodValues>();
}

void WUZ_PredefinedValues_TWUZMoods_ClassDestructor()
{
  FreeAndNil(TWUZMoods::FValues);
}
